#pragma once

// Card files: the containers a command may be given a memory card in, one row
// of the loader table each.
//
//   gme   134976 bytes, "MC" at 3904: a DexDrive file (gme.h)
//   raw   131072 bytes starting with "MC" (.srm, .mcd, .mcr): the card itself
//
// A file's kind follows from its length first and its contents second, never
// from its name. The loaders, their refusals and the read bound all follow
// from the table, so a new container is one module and one row.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

enum class CardFileKind { Unknown, Gme, Raw };

struct LoadedCard {
    Bytes raw;  // exactly 131072 bytes, not yet parsed
    std::vector<std::string> warnings;
};

// One row of the loader table.
struct CardFileFormat {
    CardFileKind kind = CardFileKind::Unknown;
    std::string_view name;  // "gme", "raw"
    std::size_t length = 0;  // the one length such a file has
    // Asked only about content of `length` bytes.
    bool (*recognises)(ByteView content) = nullptr;
    // Given only what `recognises` accepted.
    Result<LoadedCard> (*unwrap)(ByteView content) = nullptr;
    // What the refusals call a file of this kind, "{}" standing for `length`:
    // in short ("a .gme file ({} bytes)") and in full, as the import source
    // names it ("a DexDrive .gme file ({} bytes)").
    std::string_view in_short;
    std::string_view in_full;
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

// Accepts any row of the table; `path` only names the file in the error
// message.
[[nodiscard]] Result<LoadedCard> load_raw(ByteView content, const std::string& path);

// load_raw for the source of an import, whose refusal also states the file's
// length. The loaders test the bytes read, `content`; `file_length` is the
// file's real length (more than content.size() when the read stopped at
// kCardReadBound).
[[nodiscard]] Result<LoadedCard> load_import_source(ByteView content, std::uint64_t file_length,
                                                    const std::string& path);

}  // namespace quorvix::ps1
