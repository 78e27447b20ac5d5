#pragma once

// AES-128, HMAC-SHA1 and SHA-256 on byte buffers, for the signed and
// encrypted card and save files. They come from the processor's own
// instructions where it has them (crypto_cpu.h) and from mbedTLS elsewhere;
// this module only chooses.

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

using AesBlock = std::array<std::uint8_t, kAesBlockSize>;
using AesKey = AesBlock;  // AES-128
using Sha1Digest = std::array<std::uint8_t, kSha1Size>;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

[[nodiscard]] Sha256Digest sha256(ByteView bytes);
[[nodiscard]] Sha1Digest hmac_sha1(ByteView key, ByteView bytes);

[[nodiscard]] AesBlock aes128_ecb_encrypt(const AesKey& key, const AesBlock& block);
[[nodiscard]] AesBlock aes128_ecb_decrypt(const AesKey& key, const AesBlock& block);

// CBC without padding: `bytes` must be whole 16-byte blocks.
[[nodiscard]] Result<Bytes> aes128_cbc_encrypt(const AesKey& key, const AesBlock& iv,
                                               ByteView bytes);
[[nodiscard]] Result<Bytes> aes128_cbc_decrypt(const AesKey& key, const AesBlock& iv,
                                               ByteView bytes);

// CBC of whole blocks in place, as the two above do it without the copy.
void aes128_cbc_encrypt_in_place(const AesKey& key, const AesBlock& iv,
                                 std::span<std::uint8_t> bytes);
void aes128_cbc_decrypt_in_place(const AesKey& key, const AesBlock& iv,
                                 std::span<std::uint8_t> bytes);

// HMAC-SHA1 of the pieces one after another, as of their concatenation.
[[nodiscard]] Sha1Digest hmac_sha1(ByteView key, std::span<const ByteView> pieces);

}  // namespace quorvix::ps1
