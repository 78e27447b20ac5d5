#pragma once

// The cryptography of the signed and encrypted card and save files, on byte
// buffers. The primitives come from the processor's own instructions where it
// has them (crypto_cpu.h) and from mbedTLS elsewhere; this module only
// arranges them.
//
// PSP / PS Vita VMP cards and PS3 PSV saves carry a 20-byte seed and a 20-byte
// signature in their header:
//   HMAC key   K1 = AES-128-ECB-decrypt(seed[0..15]) XOR mask        (16 bytes)
//              K2 = AES-128-ECB-encrypt(seed[0..15])[0..3] XOR seed[16..19]
//              key = K1 then K2                                     (20 bytes)
//   signature  HMAC-SHA1(key, the whole file with the 20 signature bytes zero)
//
// A PS Vita PocketStation MCX card is AES-128-CBC, without padding, of:
//   0x00000    0x80 zero bytes
//   0x00080    the raw card (131072 bytes)
//   0x20080    SHA-256 of bytes 0x00000..0x2007F
// 131232 bytes in all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kSha1Size = 20;
inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kSeedSize = 20;
inline constexpr std::size_t kSignatureSize = kSha1Size;

inline constexpr std::size_t kMcxPrefixSize = 0x80;  // the zero bytes before the card
inline constexpr std::size_t kMcxFileSize = kMcxPrefixSize + kCardSize + kSha256Size;
static_assert(kMcxFileSize == 131232 && kMcxFileSize % kAesBlockSize == 0);

using AesBlock = std::array<std::uint8_t, kAesBlockSize>;
using AesKey = AesBlock;  // AES-128
using Sha1Digest = std::array<std::uint8_t, kSha1Size>;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;
using Seed = std::array<std::uint8_t, kSeedSize>;
using Signature = Sha1Digest;
using SigningKey = std::array<std::uint8_t, kSha1Size>;

[[nodiscard]] Sha256Digest sha256(ByteView bytes);
[[nodiscard]] Sha1Digest hmac_sha1(ByteView key, ByteView bytes);

[[nodiscard]] AesBlock aes128_ecb_encrypt(const AesKey& key, const AesBlock& block);
[[nodiscard]] AesBlock aes128_ecb_decrypt(const AesKey& key, const AesBlock& block);

// CBC without padding: `bytes` must be whole 16-byte blocks.
[[nodiscard]] Result<Bytes> aes128_cbc_encrypt(const AesKey& key, const AesBlock& iv,
                                               ByteView bytes);
[[nodiscard]] Result<Bytes> aes128_cbc_decrypt(const AesKey& key, const AesBlock& iv,
                                               ByteView bytes);

// Where a signed file keeps its seed and its signature (VMP: 0x0C and 0x20;
// PSV: 0x08 and 0x1C).
struct SignatureLayout {
    std::size_t seed_offset;
    std::size_t signature_offset;
};

// The HMAC key that `seed` gives.
[[nodiscard]] SigningKey signing_key(const Seed& seed);

// The signature `file` should carry, from the seed inside it; the bytes at
// the signature offset are read as zero, so a signed file gives the same
// value. Fails when the file is too short to hold the seed or the signature.
[[nodiscard]] Result<Signature> sign(ByteView file, SignatureLayout layout);

// Puts the seed quorvix writes, 00 01 .. 13, at the layout's seed offset.
void put_quorvix_seed(std::span<std::uint8_t> file, SignatureLayout layout);

// Signs `file` in place from the seed inside it: sign(), then the signature
// at its offset.
[[nodiscard]] Result<void> put_signature(std::span<std::uint8_t> file, SignatureLayout layout);

// Whether the signature inside `file` is the one sign() computes; false for
// a file too short to hold one.
[[nodiscard]] bool verify(ByteView file, SignatureLayout layout);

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

}  // namespace quorvix::ps1
