#pragma once

// SHA-1, SHA-256 and AES-128 by the instructions x86-64 processors have for
// them (the SHA extensions and AES-NI): on a 128 KiB card SHA-256 runs about
// seven times as fast as the library's portable C, HMAC-SHA1 three times,
// AES-CBC two times encrypting and several times decrypting, about as fast
// as OpenSSL. support() says, once per process
// and from the processor itself (CPUID), which of them the running machine
// has; on any other processor or compiler it says none. Every function
// below may be called only where support() says so: crypto.cpp chooses,
// and uses mbedTLS everywhere else.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "ps1/crypto.h"

namespace quorvix::ps1::crypto_cpu {

struct Support {
    bool sha = false;  // SHA1RNDS4, SHA256RNDS2 and the SSSE3 and SSE4.1 they are used with
    bool aes = false;  // AESENC, AESDEC, AESKEYGENASSIST
};

[[nodiscard]] Support support();

// Folds `count` 64-byte blocks into a SHA-1 (5 words) or SHA-256 (8 words)
// state. Only where support().sha.
void sha1_blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* blocks,
                 std::size_t count);
void sha256_blocks(std::array<std::uint32_t, 8>& state, const std::uint8_t* blocks,
                   std::size_t count);

// The padding and the 64-byte blocks that SHA-1 and SHA-256 share: bytes are
// gathered into whole blocks, and the end is 0x80, zeros and the length in
// bits as a big-endian 64-bit number.
template <std::size_t Words,
          void (*Fold)(std::array<std::uint32_t, Words>&, const std::uint8_t*, std::size_t)>
class BlockHash {
  public:
    static constexpr std::size_t kBlockSize = 64;
    using State = std::array<std::uint32_t, Words>;
    using Digest = std::array<std::uint8_t, 4 * Words>;

    explicit BlockHash(const State& initial) : state_(initial) {}

    void update(ByteView bytes) {
        length_ += bytes.size();
        if (buffered_ > 0) {
            const std::size_t take = std::min(bytes.size(), kBlockSize - buffered_);
            std::copy_n(bytes.begin(), take,
                        block_.begin() + static_cast<std::ptrdiff_t>(buffered_));
            buffered_ += take;
            bytes = bytes.subspan(take);
            if (buffered_ < kBlockSize) return;
            Fold(state_, block_.data(), 1);
            buffered_ = 0;
        }
        const std::size_t whole = bytes.size() / kBlockSize;
        if (whole > 0) Fold(state_, bytes.data(), whole);
        const ByteView rest = bytes.subspan(whole * kBlockSize);
        std::ranges::copy(rest, block_.begin());
        buffered_ = rest.size();
    }

    [[nodiscard]] Digest finish() {
        const std::uint64_t bits = length_ * 8;
        const std::size_t used = buffered_ % kBlockSize;  // always less than a block
        std::array<std::uint8_t, 2 * kBlockSize> tail{};
        std::copy_n(block_.begin(), used, tail.begin());
        tail[used] = 0x80;
        const std::size_t blocks = used < kBlockSize - 8 ? 1 : 2;
        for (std::size_t i = 0; i < 8; ++i) {
            tail[blocks * kBlockSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        Fold(state_, tail.data(), blocks);
        Digest out{};
        for (std::size_t w = 0; w < Words; ++w) {
            for (std::size_t i = 0; i < 4; ++i) {
                out[4 * w + i] = static_cast<std::uint8_t>(state_[w] >> (24 - 8 * i));
            }
        }
        return out;
    }

  private:
    State state_;
    std::array<std::uint8_t, kBlockSize> block_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;
};

class Sha1 : public BlockHash<5, sha1_blocks> {
  public:
    Sha1() : BlockHash({0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0}) {}
};

class Sha256 : public BlockHash<8, sha256_blocks> {
  public:
    Sha256()
        : BlockHash({0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C,
                     0x1F83D9AB, 0x5BE0CD19}) {}
};

static_assert(std::is_same_v<Sha1::Digest, Sha1Digest> &&
              std::is_same_v<Sha256::Digest, Sha256Digest>);

// HMAC (RFC 2104) over Sha1. Only where support().sha.
class HmacSha1 {
  public:
    explicit HmacSha1(ByteView key);
    void update(ByteView bytes) { inner_.update(bytes); }
    [[nodiscard]] Sha1Digest finish();

  private:
    Sha1 inner_;
    Sha1 outer_;
};

// AES-128-CBC without padding, in place: `bytes` must be whole 16-byte
// blocks. Only where support().aes.
void aes128_cbc_encrypt(const AesKey& key, const AesBlock& iv, std::span<std::uint8_t> bytes);
void aes128_cbc_decrypt(const AesKey& key, const AesBlock& iv, std::span<std::uint8_t> bytes);

namespace testing {

// While one lives, support() says none: the tests run the library's path on
// a processor that has the instructions.
class LibraryOnly {
  public:
    LibraryOnly();
    ~LibraryOnly();
    LibraryOnly(const LibraryOnly&) = delete;
    LibraryOnly& operator=(const LibraryOnly&) = delete;
};

}  // namespace testing

}  // namespace quorvix::ps1::crypto_cpu
