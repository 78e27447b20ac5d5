#pragma once

// Card files: a raw memory-card image (131072 bytes starting with "MC") or a
// DexDrive .gme file, which is the same raw image behind a 3904-byte header:
//
//   0        11 bytes   magic "123-456-STD" (a mismatch is only a warning)
//   11       53 bytes   rest of the first header line (not read)
//   64       15 x 256   comment slots (not read)
//   3904     131072     the raw card; its first two bytes must be "MC"
//
// A file's kind follows from its length first and the signature second,
// never from its name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kGmeHeaderSize = 3904;
inline constexpr std::size_t kGmeFileSize = kGmeHeaderSize + kCardSize;  // 134976
inline constexpr std::size_t kGmeMagicSize = 11;
inline constexpr char kGmeMagic[] = "123-456-STD";

// The lengths of the card files that some command accepts. A card file is
// read up to one byte past the longest of them: enough to tell each accepted
// length from every longer file, however large that is.
inline constexpr std::size_t kCardFileSizes[] = {kCardSize, kGmeFileSize};
inline constexpr std::size_t kCardReadBound = std::ranges::max(kCardFileSizes) + 1;
static_assert(kCardReadBound == 134977);

struct GmeCard {
    Bytes raw;  // exactly 131072 bytes, copied out of the file
};

struct ParsedGme {
    GmeCard card;
    std::vector<std::string> warnings;  // empty, or the missing-magic warning
};

// Unwraps a DexDrive file. Fails on a wrong length or a missing "MC" at 3904;
// a missing header magic is only a warning. The loaders test the bytes read,
// `content`; `file_length` is the file's real length for the messages (more
// than content.size() when the read stopped at kCardReadBound).
[[nodiscard]] Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length);

struct LoadedCard {
    Bytes raw;  // exactly 131072 bytes, not yet parsed
    std::vector<std::string> warnings;
};

// Accepts a DexDrive file or a raw image; `path` only names the file in the
// error message.
[[nodiscard]] Result<LoadedCard> load_raw(ByteView content, const std::string& path);

// load_raw for the source of an import, whose refusal also states the file's
// length.
[[nodiscard]] Result<LoadedCard> load_import_source(ByteView content, std::uint64_t file_length,
                                                    const std::string& path);

}  // namespace quorvix::ps1
