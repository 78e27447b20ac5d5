#pragma once

// Card files: the containers a command may be given a memory card in, and
// the single-save files it may be given one save in, one row of the loader
// table each.
//
//   gme       134976 bytes, "MC" at 3904: a DexDrive file (gme.h); or one cut
//             short, 3904 + n x 8192 bytes (1 <= n < 16) with the magic
//   raw       131072 bytes starting with "MC" (.srm, .mcd, .mcr): the card itself
//   vgs       131136 bytes, "VgsM" at 0, "MC" at 0x40: Connectix VGS (containers.h)
//   psx-card  131328 bytes, "PSV" at 0, "MC" at 0x100: a card behind a 256-byte header
//   vmp       131200 bytes, 00 50 4D 56 and 0x80 at 0, "MC" at 0x80: PSP / PS Vita
//   mcx       131232 bytes that decrypt to 0x80 zero bytes and "MC" (signature.h)
//   mcs, raw-save, psx, psv: single saves (save_file.h)
//
// A file's kind follows from its length first and its contents second, never
// from its name. The loaders, their refusals and the read bound all follow
// from the table, so a new format is one module and one row. The refusals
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
#include "ps1/save_file.h"

namespace quorvix::ps1 {

enum class CardFileKind { Unknown, Gme, Raw, Vgs, PsxCard, Vmp, Mcx, Mcs, RawSave, Psx, Psv };

struct CardFileFormat;

// A card as read, without copying it out of the file's bytes where it can be
// seen in place: card() is a view into the content it was read from, or
// `owned` when the card had to be made (decrypted, or built around a single
// save). A view into the content must not outlive that content.
struct CardView {
    ByteView in_place;  // the card within the content, when it stands there
    Bytes owned;        // the card made, otherwise
    std::vector<std::string> warnings;
    const CardFileFormat* format = nullptr;  // the row that read it
    std::optional<SingleSave> save;          // set for a single-save file
    // The card's blocks 0..blocks_held - 1 are the file's; the others, which
    // a DexDrive file cut short lacks, read as formatted free blocks.
    std::size_t blocks_held = kBlockCount;

    CardView() = default;
    CardView(ByteView card_in_content, std::vector<std::string> found);
    CardView(Bytes made, std::vector<std::string> found, std::optional<SingleSave> single);

    // Exactly 131072 bytes, not yet parsed: the card, or for a single-save
    // file a formatted card holding the save alone in slots 1..n.
    [[nodiscard]] ByteView card() const { return owned.empty() ? in_place : ByteView(owned); }
};

// One row of the loader table.
struct CardFileFormat {
    CardFileKind kind = CardFileKind::Unknown;
    std::string_view name;   // "gme", "raw", "vmp", "mcs", ...
    std::string_view title;  // as a person is shown it: "DexDrive", "MCS", ...
    bool single_save = false;
    std::size_t max_length = 0;  // the longest such a file is
    // Tests the length and the contents.
    bool (*recognises)(ByteView content) = nullptr;
    // Given only what `recognises` accepted.
    Result<CardView> (*unwrap)(ByteView content) = nullptr;
    // What the refusals call a file of this kind, "{}" standing for its
    // length, in short ("a .gme file ({} bytes)") and in full, as the import
    // source names it ("a DexDrive .gme file ({} bytes)"); empty for the rows
    // the refusals do not name.
    std::string_view in_short;
    std::string_view in_full;
    // What the refusals call it after those two, for the other rows ("a VMP
    // card (.vmp)").
    std::string_view also_read;
};

// The loader table, in the order the refusals list the rows.
[[nodiscard]] std::span<const CardFileFormat> card_file_formats();

// How much of a card file a command reads at most: one byte past the longest
// row, enough to tell each accepted length from every longer file, however
// large that is.
extern const std::size_t kCardReadBound;

// The kind of the row whose length and contents `content` has; Unknown when
// there is none.
[[nodiscard]] CardFileKind classify(ByteView content);

// A raw image as copy, install and convert take it: raw by its length and
// its signature.
[[nodiscard]] bool is_raw_card(ByteView content);

// Raw by its length alone, as the editing commands take their target: its
// signature is left to the directory reading, which names it in its refusal.
[[nodiscard]] bool is_raw_sized(ByteView content);

// The row whose length and contents `content` has, or nullptr.
[[nodiscard]] const CardFileFormat* format_of(ByteView content);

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
