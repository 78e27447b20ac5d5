#pragma once

// A DexDrive .gme file: a raw memory-card image behind a 3904-byte header.
//
//   0        11 bytes   magic "123-456-STD" (a mismatch is only a warning)
//   11       53 bytes   rest of the first header line (not read)
//   64       15 x 256   comments, one per directory slot (NUL-padded text)
//   3904     131072     the raw card; its first two bytes must be "MC"
//
// As written: the magic and a NUL, four zero bytes, 00 00 01 00 01 at 0x10,
// byte 0 of each of frames 0..15 at 0x15, byte 8 of each at 0x25, and empty
// comments.
//
// Save sites also carry files cut after the last block in use: the header and
// the card's first n blocks, 3904 + n x 8192 bytes (1 <= n < 16). Such a file
// is read only with the magic, as the card whose missing blocks are formatted
// free blocks (all zero).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kGmeHeaderSize = 3904;
inline constexpr std::size_t kGmeFileSize = kGmeHeaderSize + kCardSize;  // 134976
inline constexpr std::size_t kGmeMagicSize = 11;
inline constexpr char kGmeMagic[] = "123-456-STD";
// The header's copies of the card's directory: byte 0 and byte 8 of each of
// the card's frames 0..15.
inline constexpr std::size_t kGmeStatesOffset = 0x15;
inline constexpr std::size_t kGmeLinksOffset = 0x25;
inline constexpr std::size_t kGmeCopiedFrames = 16;
// The comment of the save in 0-based directory slot i: 256 bytes at 64 + 256 i.
inline constexpr std::size_t kGmeCommentsOffset = 64;
inline constexpr std::size_t kGmeCommentSize = 256;

struct GmeCard {
    Bytes raw;  // exactly 131072 bytes, copied out of the file
    std::size_t blocks_held = kBlockCount;  // the blocks the file holds: 0..blocks_held - 1
};

struct ParsedGme {
    GmeCard card;
    std::vector<std::string> warnings;  // empty, or the missing-magic warning
};

// The number of the card's 16 blocks a file of `content`'s length and magic
// holds as a DexDrive file: 16 for a whole one, n for one cut short after n
// blocks (with the magic only), 0 for anything else.
[[nodiscard]] std::size_t gme_blocks_held(ByteView content);

// True when `content` is a DexDrive file, whole or cut short, with "MC" at
// 3904: what parse_gme accepts.
[[nodiscard]] bool is_gme(ByteView content);

// The warning a file without the "123-456-STD" magic is read with.
inline constexpr char kGmeMissingMagic[] =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

// Unwraps a DexDrive file. Fails on a wrong length (a short one without the
// magic included) or a missing "MC" at 3904; a missing header magic of a
// whole file is only a warning. The loaders test the bytes read,
// `content`; `file_length` is the file's real length for the messages (more
// than content.size() when the read stopped at kCardReadBound).
[[nodiscard]] Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length);

// Whether `content` begins with the "123-456-STD" magic.
[[nodiscard]] bool has_gme_magic(ByteView content);

// Whether the header's copies of the directory agree with the card behind
// it; false for content that is not a DexDrive file's length (whole or cut
// short: block 0, the directory, is always there).
[[nodiscard]] bool gme_copies_match(ByteView file);

// Writes the copies of the directory of the card behind the header into the
// header. `file` must be a DexDrive file's length, whole or cut short.
void write_gme_copies(std::span<std::uint8_t> file);

// The comment of 0-based slot `slot` (< 15) of `file`, a DexDrive file
// whole or cut short (its header is always whole).
[[nodiscard]] ByteView gme_comment(ByteView file, std::size_t slot);

// The comment of 0-based slot `slot` of `file` as text: its bytes before the
// first NUL, decoded as Shift_JIS when every byte decodes, otherwise taken
// as UTF-8 with each ill-formed part one U+FFFD (so text that is neither
// shows its bytes as the display shows invalid text). Nothing when the
// comment is empty.
[[nodiscard]] std::optional<std::string> gme_comment_text(ByteView file, std::size_t slot);

// Sets the comment of 0-based slot `slot` to `comment` (at most 256 bytes,
// the rest NUL).
void set_gme_comment(std::span<std::uint8_t> file, std::size_t slot, ByteView comment);

// Clears the comment of each slot whose directory frame differs between
// `before`, the card `file` held, and the card it holds now: a save removed
// or replaced takes its comment with it. `file` is a whole DexDrive file.
void clear_changed_comments(std::span<std::uint8_t> file, ByteView before);

// The DexDrive file of a raw card. Fails unless `card` is 131072 bytes.
[[nodiscard]] Result<Bytes> to_gme(ByteView card);

// The row: read, written, checked (the copies of the directory, under the
// magic) and written back with its copies and comments.
extern const CardFileFormat kGmeFormat;

}  // namespace quorvix::ps1
