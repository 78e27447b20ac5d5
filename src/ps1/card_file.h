#pragma once

// Card files: the containers a command may be given a memory card in, and
// the single-save files it may be given one save in, one row of the loader
// table each.
//
//   gme       134976 bytes, "MC" at 3904: a DexDrive file; or one cut short,
//             3904 + n x 8192 bytes (1 <= n < 16) with the magic (formats/gme.h)
//   raw       131072 bytes starting with "MC" (.srm, .mcd, .mcr): the card
//             itself (formats/raw.h)
//   vgs       131136 bytes, "VgsM" at 0, "MC" at 0x40: Connectix VGS (formats/vgs.h)
//   psx-card  131328 bytes, "PSV" at 0, "MC" at 0x100: a card behind a 256-byte
//             header (formats/psx_card.h)
//   vmp       131200 bytes, 00 50 4D 56 and 0x80 at 0, "MC" at 0x80: PSP / PS Vita
//             (formats/vmp.h)
//   mcx       131232 bytes that decrypt to 0x80 zero bytes and "MC" (formats/mcx.h)
//   mcs, raw-save, psx, psv: single saves (formats/mcs.h, raw_save.h,
//             psx_save.h, psv.h; what they share in save_file.h)
//
// A file's kind follows from its length first and its contents second, never
// from its name. The loaders, their refusals and the read bound all follow
// from the table, so a new format is one module (formats/) and one row. The refusals
// name the two rows they always named (gme and raw) first, so a file that is
// nothing quorvix reads is told what it was always told, and then the others.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

// The loader table: every format's row (formats/), in the order the
// refusals list them.
[[nodiscard]] std::span<const CardFileFormat* const> card_file_formats();

// Every format a card is written in, in the order the help lists them, the
// default (raw) first.
[[nodiscard]] std::span<const CardFileFormat* const> card_writers();

// The card format -t/--to names `name`, or nullptr.
[[nodiscard]] const CardFileFormat* find_card_writer(std::string_view name);

// Every format a single save is written in, the default (mcs) first.
[[nodiscard]] std::span<const CardFileFormat* const> save_writers();

// The save format -t/--to names `name` ("raw" for a raw save), or nullptr.
[[nodiscard]] const CardFileFormat* find_save_writer(std::string_view name);

// How much of a card file a command reads at most: one byte past the longest
// row, enough to tell each accepted length from every longer file, however
// large that is.
extern const std::size_t kCardReadBound;

// A raw image as copy, install and convert take it: raw by its length and
// its signature.
[[nodiscard]] bool is_raw_card(ByteView content);

// Raw by its length alone, as the editing commands take their target: its
// signature is left to the directory reading, which names it in its refusal.
[[nodiscard]] bool is_raw_sized(ByteView content);

// The row whose length and contents `content` has, or nullptr.
[[nodiscard]] const CardFileFormat* format_of(ByteView content);

// The row that holds the card in place (CardFileFormat::card_in_place) in a
// file of `length` bytes, or nullptr: the only row a file of that length can
// be read in part as.
[[nodiscard]] const CardFileFormat* in_place_format(std::uint64_t length);

// The one way a card file is read: accepts any row of the table, copying
// nothing it need not; `path` only names the file in the error message and
// in the warning a file that holds only some of the card's blocks is read
// with ("{path} holds {n} of 16 blocks; the rest read as free").
[[nodiscard]] Result<CardView> view_card(ByteView content, const std::string& path);

// view_card for the source of an import, whose refusal also states the
// file's length. The loader tests the bytes read, `content`; `file_length` is
// the file's real length (more than content.size() when the read stopped at
// kCardReadBound).
[[nodiscard]] Result<CardView> load_import_source(ByteView content, std::uint64_t file_length,
                                                  const std::string& path);

// The 0-based slots of `chain` whose blocks a card file holding only its
// first `blocks_held` blocks lacks, in chain order, each once.
[[nodiscard]] std::vector<std::size_t> missing_slots(std::span<const std::size_t> chain,
                                                     std::size_t blocks_held);

// What a save whose blocks in the 0-based slots `missing` a file holding
// `blocks_held` blocks lacks is told: "the file lacks the save's blocks in
// slots 3 and 4 (it holds 2 of 16 blocks)".
[[nodiscard]] std::string missing_blocks_text(std::span<const std::size_t> missing,
                                              std::size_t blocks_held);

}  // namespace quorvix::ps1
