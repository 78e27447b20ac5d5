#pragma once

// A DexDrive .gme file: a raw memory-card image behind a 3904-byte header.
//
//   0        11 bytes   magic "123-456-STD" (a mismatch is only a warning)
//   11       53 bytes   rest of the first header line (not read)
//   64       15 x 256   comment slots (not read)
//   3904     131072     the raw card; its first two bytes must be "MC"
//
// As written: the magic and a NUL, four zero bytes, 00 00 01 00 01 at 0x10,
// byte 0 of each of frames 0..15 at 0x15, byte 8 of each at 0x25, and empty
// comments.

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

struct GmeCard {
    Bytes raw;  // exactly 131072 bytes, copied out of the file
};

struct ParsedGme {
    GmeCard card;
    std::vector<std::string> warnings;  // empty, or the missing-magic warning
};

// True when `content` has a DexDrive file's length and "MC" at 3904: what
// parse_gme accepts.
[[nodiscard]] bool is_gme(ByteView content);

// Whether the file starts with the "123-456-STD" magic, and the warning a
// file without it is read with.
[[nodiscard]] bool gme_has_magic(ByteView content);
inline constexpr char kGmeMissingMagic[] =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

// Unwraps a DexDrive file. Fails on a wrong length or a missing "MC" at 3904;
// a missing header magic is only a warning. The loaders test the bytes read,
// `content`; `file_length` is the file's real length for the messages (more
// than content.size() when the read stopped at kCardReadBound).
[[nodiscard]] Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length);

// The DexDrive file of a raw card. Fails unless `card` is 131072 bytes.
[[nodiscard]] Result<Bytes> to_gme(ByteView card);

}  // namespace quorvix::ps1
