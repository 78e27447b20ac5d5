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

#include <cstddef>
#include <string>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix {

using ps1::Bytes;
using ps1::ByteView;

inline constexpr std::size_t kGmeHeaderSize = 3904;
inline constexpr std::size_t kGmeFileSize = kGmeHeaderSize + ps1::kCardSize;  // 134976
inline constexpr std::size_t kGmeMagicSize = 11;
inline constexpr char kGmeMagic[] = "123-456-STD";

struct GmeCard {
    Bytes raw;  // exactly 131072 bytes, copied out of the file
};

struct ParsedGme {
    GmeCard card;
    std::vector<std::string> warnings;  // empty, or the missing-magic warning
};

// Unwraps a DexDrive file. Fails on a wrong length or a missing "MC" at 3904;
// a missing header magic is only a warning.
[[nodiscard]] Result<ParsedGme> parse_gme(ByteView content);

struct LoadedCard {
    Bytes raw;  // exactly 131072 bytes, not yet parsed
    std::vector<std::string> warnings;
};

// Accepts a DexDrive file or a raw image; `path` only names the file in the
// error message.
[[nodiscard]] Result<LoadedCard> load_raw(ByteView content, const std::string& path);

// load_raw for the source of an import, whose refusal also states the length
// found.
[[nodiscard]] Result<LoadedCard> load_import_source(ByteView content, const std::string& path);

}  // namespace quorvix
