/*
 * Runs AES-CBC, HMAC-SHA1 and SHA-256 on either the processor's instructions or mbedTLS, as
 * crypto_cpu::support() says at the time of the call. Two file-local classes own the library
 * contexts and free them; the public functions build what they need, use it and drop it, so no
 * cipher or hash state outlives a call. Single-block ECB has no processor path here and goes to
 * mbedTLS in every case.
 */
#include "ps1/crypto.h"

#include <fmt/format.h>
#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "ps1/crypto_cpu.h"

namespace quorvix::ps1 {

namespace {

// Every call below has its sizes fixed or checked beforehand, so the library
// can only fail to allocate (HMAC state); anything else is a broken build.
void require(int status) {
    // This status is nonzero too, so it has to be tested before the general check, which would
    // abort the process.
    if (status == MBEDTLS_ERR_MD_ALLOC_FAILED) throw std::bad_alloc();
    if (status != 0) std::abort();
}

class Aes {
  public:
    // A key schedule serves one direction, so the mode is kept and passed again with each later
    // block call. 128 is the key length in bits, the 16 bytes of AesKey.
    Aes(const AesKey& key, int mode) : mode_(mode) {
        mbedtls_aes_init(&context_);
        require(mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(&context_, key.data(), 128)
                                            : mbedtls_aes_setkey_dec(&context_, key.data(), 128));
    }
    ~Aes() { mbedtls_aes_free(&context_); }
    Aes(const Aes&) = delete;
    Aes& operator=(const Aes&) = delete;

    AesBlock ecb(const AesBlock& block) {
        AesBlock out{};
        require(mbedtls_aes_crypt_ecb(&context_, mode_, block.data(), out.data()));
        return out;
    }

    // In place: the library reads each block before it writes it.
    void cbc(AesBlock iv, std::span<std::uint8_t> bytes) {
        // mbedTLS updates the iv buffer as it goes; iv was taken by value, so the caller's stays
        // as it was.
        require(mbedtls_aes_crypt_cbc(&context_, mode_, bytes.size(), iv.data(), bytes.data(),
                                      bytes.data()));
    }

  private:
    mbedtls_aes_context context_{};
    int mode_;
};

// CBC of whole blocks in place, by the processor's AES instructions where it
// has them.
void cbc_in_place(const AesKey& key, const AesBlock& iv, std::span<std::uint8_t> bytes, int mode) {
    if (crypto_cpu::support().aes) {
        if (mode == MBEDTLS_AES_ENCRYPT) {
            crypto_cpu::aes128_cbc_encrypt(key, iv, bytes);
        } else {
            crypto_cpu::aes128_cbc_decrypt(key, iv, bytes);
        }
        return;
    }
    Aes(key, mode).cbc(iv, bytes);
}

// HMAC-SHA1 by the processor's SHA instructions where it has them, by the
// library elsewhere.
class HmacSha1 {
  public:
    explicit HmacSha1(ByteView key) {
        // Initialised even when the processor path is taken, because the destructor frees the
        // context in both cases. Whether fast_ is set then fixes the path for the object's whole
        // life, so update and finish can't disagree.
        mbedtls_md_init(&context_);
        if (crypto_cpu::support().sha) {
            fast_.emplace(key);
            return;
        }
        require(mbedtls_md_setup(&context_, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1));
        require(mbedtls_md_hmac_starts(&context_, key.data(), key.size()));
    }
    ~HmacSha1() { mbedtls_md_free(&context_); }
    // The library context owns heap memory, so a copied one would be freed twice.
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    void update(ByteView bytes) {
        if (fast_) {
            fast_->update(bytes);
            return;
        }
        require(mbedtls_md_hmac_update(&context_, bytes.data(), bytes.size()));
    }

    Sha1Digest finish() {
        if (fast_) return fast_->finish();
        Sha1Digest out{};
        require(mbedtls_md_hmac_finish(&context_, out.data()));
        return out;
    }

  private:
    std::optional<crypto_cpu::HmacSha1> fast_;
    mbedtls_md_context_t context_{};
};

Result<Bytes> cbc(const AesKey& key, const AesBlock& iv, ByteView bytes, int mode) {
    // 17 bytes leave 1 over and are refused before anything is copied; an empty input passes, as 0
    // is a multiple of 16.
    if (bytes.size() % kAesBlockSize != 0) {
        return fail(fmt::format("AES-CBC without padding needs whole 16-byte blocks, not {} bytes",
                                bytes.size()));
    }
    Bytes out(bytes.begin(), bytes.end());
    cbc_in_place(key, iv, out, mode);
    return out;
}

}  // namespace

Sha256Digest sha256(ByteView bytes) {
    if (crypto_cpu::support().sha) {
        crypto_cpu::Sha256 hash;
        hash.update(bytes);
        return hash.finish();
    }
    Sha256Digest out{};
    // The final 0 asks for SHA-256; 1 would give SHA-224.
    require(mbedtls_sha256_ret(bytes.data(), bytes.size(), out.data(), 0));
    return out;
}

Sha1Digest hmac_sha1(ByteView key, ByteView bytes) {
    HmacSha1 mac(key);
    mac.update(bytes);
    return mac.finish();
}

AesBlock aes128_ecb_encrypt(const AesKey& key, const AesBlock& block) {
    return Aes(key, MBEDTLS_AES_ENCRYPT).ecb(block);
}

AesBlock aes128_ecb_decrypt(const AesKey& key, const AesBlock& block) {
    return Aes(key, MBEDTLS_AES_DECRYPT).ecb(block);
}

Result<Bytes> aes128_cbc_encrypt(const AesKey& key, const AesBlock& iv, ByteView bytes) {
    return cbc(key, iv, bytes, MBEDTLS_AES_ENCRYPT);
}

Result<Bytes> aes128_cbc_decrypt(const AesKey& key, const AesBlock& iv, ByteView bytes) {
    return cbc(key, iv, bytes, MBEDTLS_AES_DECRYPT);
}

// There is no size check and no Result here, unlike the copying version, so the caller must make
// sure of whole blocks.
void aes128_cbc_encrypt_in_place(const AesKey& key, const AesBlock& iv,
                                 std::span<std::uint8_t> bytes) {
    cbc_in_place(key, iv, bytes, MBEDTLS_AES_ENCRYPT);
}

void aes128_cbc_decrypt_in_place(const AesKey& key, const AesBlock& iv,
                                 std::span<std::uint8_t> bytes) {
    cbc_in_place(key, iv, bytes, MBEDTLS_AES_DECRYPT);
}

Sha1Digest hmac_sha1(ByteView key, std::span<const ByteView> pieces) {
    HmacSha1 mac(key);
    // The pieces run through one MAC, so no joined copy is needed and it makes no difference where
    // they are cut. An empty list gives the MAC of an empty message.
    for (const ByteView piece : pieces) mac.update(piece);
    return mac.finish();
}

}  // namespace quorvix::ps1
