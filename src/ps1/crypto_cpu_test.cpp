#include "ps1/crypto_cpu.h"

#include <gtest/gtest.h>
#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "ps1/formats/mcx.h"
#include "testing/builder.h"

// The processor's SHA-1, SHA-256 and AES-128-CBC against mbedTLS's, bit for
// bit, on random keys and bytes: at the lengths where the padding changes
// shape (55, 56 and 64 bytes into a block), in pieces that cross block
// boundaries, and on a whole MCX file's worth.

namespace quorvix::ps1::crypto_cpu {
namespace {

class Random {
  public:
    Bytes bytes(std::size_t size) {
        Bytes out(size);
        for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(engine_());
        return out;
    }
    std::size_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine_);
    }

  private:
    std::mt19937 engine_{2024};
};

// The byte counts of the hash tests: every padding shape, then sizes the
// program hashes.
const std::vector<std::size_t> kHashLengths = {
    0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 8324, kMcxFileSize - 32,
};

// `bytes` fed to `update` in random pieces, some empty, some longer than a
// block.
template <class Update>
void in_pieces(Random& random, ByteView bytes, Update update) {
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), random.below(150));
        update(bytes.first(piece));
        bytes = bytes.subspan(piece);
    }
}

Sha256Digest library_sha256(ByteView bytes) {
    Sha256Digest out{};
    EXPECT_EQ(mbedtls_sha256_ret(bytes.data(), bytes.size(), out.data(), 0), 0);
    return out;
}

Sha1Digest library_hmac_sha1(ByteView key, ByteView bytes) {
    Sha1Digest out{};
    EXPECT_EQ(mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), key.data(), key.size(),
                              bytes.data(), bytes.size(), out.data()),
              0);
    return out;
}

Bytes library_cbc(const AesKey& key, AesBlock iv, ByteView bytes, int mode) {
    mbedtls_aes_context context;
    mbedtls_aes_init(&context);
    EXPECT_EQ(mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(&context, key.data(), 128)
                                          : mbedtls_aes_setkey_dec(&context, key.data(), 128),
              0);
    Bytes out(bytes.size());
    EXPECT_EQ(
        mbedtls_aes_crypt_cbc(&context, mode, bytes.size(), iv.data(), bytes.data(), out.data()),
        0);
    mbedtls_aes_free(&context);
    return out;
}

TEST(CpuCrypto, Sha256MatchesTheLibrary) {
    if (!support().sha) GTEST_SKIP() << "no SHA instructions on this processor";
    Random random;
    for (std::size_t length : kHashLengths) {
        SCOPED_TRACE(length);
        const Bytes bytes = random.bytes(length);
        const std::string expected = hex(library_sha256(bytes));
        Sha256 whole;
        whole.update(bytes);
        EXPECT_EQ(hex(whole.finish()), expected);
        Sha256 pieces;
        in_pieces(random, bytes, [&](ByteView piece) { pieces.update(piece); });
        EXPECT_EQ(hex(pieces.finish()), expected);
    }
}

TEST(CpuCrypto, HmacSha1MatchesTheLibrary) {
    if (!support().sha) GTEST_SKIP() << "no SHA instructions on this processor";
    Random random;
    // Keys shorter than a block, a whole block, and longer (hashed first).
    for (std::size_t key_length : {0U, 20U, 64U, 65U, 200U}) {
        for (std::size_t length : kHashLengths) {
            SCOPED_TRACE(::testing::Message() << "key " << key_length << ", bytes " << length);
            const Bytes key = random.bytes(key_length);
            const Bytes bytes = random.bytes(length);
            HmacSha1 mac(key);
            in_pieces(random, bytes, [&](ByteView piece) { mac.update(piece); });
            EXPECT_EQ(hex(mac.finish()), hex(library_hmac_sha1(key, bytes)));
        }
    }
}

TEST(CpuCrypto, AesCbcMatchesTheLibrary) {
    if (!support().aes) GTEST_SKIP() << "no AES instructions on this processor";
    Random random;
    // Around the eight blocks decrypted side by side, and a whole MCX file.
    for (std::size_t blocks : {0U, 1U, 7U, 8U, 9U, 15U, 16U, 17U, 8202U}) {
        SCOPED_TRACE(blocks);
        AesKey key{};
        AesBlock iv{};
        std::ranges::copy(random.bytes(key.size()), key.begin());
        std::ranges::copy(random.bytes(iv.size()), iv.begin());
        const Bytes plain = random.bytes(blocks * kAesBlockSize);

        Bytes encrypted = plain;
        aes128_cbc_encrypt(key, iv, encrypted);
        EXPECT_EQ(hex(encrypted), hex(library_cbc(key, iv, plain, MBEDTLS_AES_ENCRYPT)));

        const Bytes cipher = random.bytes(plain.size());
        Bytes decrypted = cipher;
        aes128_cbc_decrypt(key, iv, decrypted);
        EXPECT_EQ(hex(decrypted), hex(library_cbc(key, iv, cipher, MBEDTLS_AES_DECRYPT)));
    }
}

TEST(CpuCrypto, LibraryOnlyTurnsSupportOff) {
    const Support detected = support();
    {
        const testing::LibraryOnly library_only;
        EXPECT_FALSE(support().sha);
        EXPECT_FALSE(support().aes);
    }
    EXPECT_EQ(support().sha, detected.sha);
    EXPECT_EQ(support().aes, detected.aes);
}

}  // namespace
}  // namespace quorvix::ps1::crypto_cpu
