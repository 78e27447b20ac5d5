#pragma once

// A PS Vita PocketStation MCX card is AES-128-CBC, without padding, of:
//   0x00000    0x80 zero bytes
//   0x00080    the raw card (131072 bytes)
//   0x20080    SHA-256 of bytes 0x00000..0x2007F
// 131232 bytes in all.

#include <cstddef>

#include "error.h"
#include "ps1/card.h"
#include "ps1/crypto.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kMcxPrefixSize = 0x80;  // the zero bytes before the card
inline constexpr std::size_t kMcxFileSize = kMcxPrefixSize + kCardSize + kSha256Size;
static_assert(kMcxFileSize == 131232 && kMcxFileSize % kAesBlockSize == 0);

// The MCX file of a raw card. Fails unless `card` is 131072 bytes.
[[nodiscard]] Result<Bytes> mcx_encrypt(ByteView card);

// Whether an MCX file decrypts to 0x80 zero bytes and "MC", decrypting only
// as much of it as that takes; false unless `file` is 131232 bytes.
[[nodiscard]] bool mcx_has_card_header(ByteView file);

struct McxContents {
    Bytes card;             // plain-text bytes 0x80..0x2007F, as decrypted
    bool has_card_header;   // the plain text starts with 0x80 zero bytes, then "MC"
    bool checksum_matches;  // its last 32 bytes are the SHA-256 of the rest
};

// Decrypts an MCX file; fails unless `file` is 131232 bytes. Any other bytes
// decrypt to something, so the caller decides from the two flags.
[[nodiscard]] Result<McxContents> mcx_decrypt(ByteView file);

// The row: read (with a warning when the checksum does not match), written,
// checked and written back encrypted again.
extern const CardFileFormat kMcxFormat;

}  // namespace quorvix::ps1
