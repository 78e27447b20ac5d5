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

// Published format constants, not secrets: every PSP, PS3 and PS Vita uses
// these same values, and open-source card tools print them. They keep no
// user's data from anyone; a file without them is one the consoles refuse.
constexpr AesKey kSignatureAesKey = {0xAB, 0x5A, 0xBC, 0x9F, 0xC1, 0xF4, 0x9D, 0xE6,
                                     0xA0, 0x51, 0xDB, 0xAE, 0xFA, 0x51, 0x88, 0x59};
constexpr AesBlock kSignatureKeyMask = {0xB3, 0x0F, 0xFE, 0xED, 0xB7, 0xDC, 0x5E, 0xB7,
                                        0x13, 0x3D, 0xA6, 0x0D, 0x1B, 0x6B, 0x2C, 0xDC};
constexpr AesKey kMcxAesKey = {0x81, 0xD9, 0xCC, 0xE9, 0x71, 0xA9, 0x49, 0x9B,
                               0x04, 0xAD, 0xDC, 0x48, 0x30, 0x7F, 0x07, 0x92};
constexpr AesBlock kMcxIv = {0x13, 0xC2, 0xE7, 0x69, 0x4B, 0xEC, 0x69, 0x6D,
                             0x52, 0xCF, 0x00, 0x09, 0x2A, 0xC1, 0xF2, 0x72};

constexpr std::size_t kMcxChecksumOffset = kMcxPrefixSize + kCardSize;  // 0x20080

// Every call below has its sizes fixed or checked beforehand, so the library
// can only fail to allocate (HMAC state); anything else is a broken build.
void require(int status) {
    if (status == MBEDTLS_ERR_MD_ALLOC_FAILED) throw std::bad_alloc();
    if (status != 0) std::abort();
}

class Aes {
  public:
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
        mbedtls_md_init(&context_);
        if (crypto_cpu::support().sha) {
            fast_.emplace(key);
            return;
        }
        require(mbedtls_md_setup(&context_, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1));
        require(mbedtls_md_hmac_starts(&context_, key.data(), key.size()));
    }
    ~HmacSha1() { mbedtls_md_free(&context_); }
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
    if (bytes.size() % kAesBlockSize != 0) {
        return fail(fmt::format("AES-CBC without padding needs whole 16-byte blocks, not {} bytes",
                                bytes.size()));
    }
    Bytes out(bytes.begin(), bytes.end());
    cbc_in_place(key, iv, out, mode);
    return out;
}

// Whether `length` bytes fit at `offset` of a file of `size` bytes.
bool fits(std::size_t size, std::size_t offset, std::size_t length) {
    return offset <= size && size - offset >= length;
}

}  // namespace

Sha256Digest sha256(ByteView bytes) {
    if (crypto_cpu::support().sha) {
        crypto_cpu::Sha256 hash;
        hash.update(bytes);
        return hash.finish();
    }
    Sha256Digest out{};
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

SigningKey signing_key(const Seed& seed) {
    AesBlock head{};
    std::copy_n(seed.begin(), kAesBlockSize, head.begin());
    const AesBlock decrypted = aes128_ecb_decrypt(kSignatureAesKey, head);
    const AesBlock encrypted = aes128_ecb_encrypt(kSignatureAesKey, head);
    SigningKey key{};
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
        key[i] = static_cast<std::uint8_t>(decrypted[i] ^ kSignatureKeyMask[i]);
    }
    for (std::size_t i = kAesBlockSize; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(encrypted[i - kAesBlockSize] ^ seed[i]);
    }
    return key;
}

Result<Signature> sign(ByteView file, SignatureLayout layout) {
    if (!fits(file.size(), layout.seed_offset, kSeedSize) ||
        !fits(file.size(), layout.signature_offset, kSignatureSize)) {
        return fail(fmt::format(
            "a file of {} bytes has no room for a seed at 0x{:X} and a signature at 0x{:X}",
            file.size(), layout.seed_offset, layout.signature_offset));
    }
    Seed seed{};
    std::ranges::copy(file.subspan(layout.seed_offset, kSeedSize), seed.begin());
    const SigningKey key = signing_key(seed);
    // The file is hashed where it lies, with zeros in place of the signature.
    constexpr Signature kZeros{};
    HmacSha1 mac(key);
    mac.update(file.first(layout.signature_offset));
    mac.update(kZeros);
    mac.update(file.subspan(layout.signature_offset + kSignatureSize));
    return mac.finish();
}

void put_quorvix_seed(std::span<std::uint8_t> file, SignatureLayout layout) {
    for (std::size_t i = 0; i < kSeedSize; ++i) {
        file[layout.seed_offset + i] = static_cast<std::uint8_t>(i);
    }
}

Result<void> put_signature(std::span<std::uint8_t> file, SignatureLayout layout) {
    Result<Signature> signature = sign(file, layout);
    if (!signature) return std::unexpected(std::move(signature).error());
    std::ranges::copy(*signature,
                      file.begin() + static_cast<std::ptrdiff_t>(layout.signature_offset));
    return {};
}

bool verify(ByteView file, SignatureLayout layout) {
    Result<Signature> expected = sign(file, layout);
    return expected &&
           std::ranges::equal(*expected, file.subspan(layout.signature_offset, kSignatureSize));
}

Result<Bytes> mcx_encrypt(ByteView card) {
    if (card.size() != kCardSize) {
        return fail(
            fmt::format("an MCX file holds a card of {} bytes, not {}", kCardSize, card.size()));
    }
    Bytes file(kMcxFileSize, 0);
    const std::span<std::uint8_t> plain(file);
    std::ranges::copy(card, plain.subspan(kMcxPrefixSize).begin());
    std::ranges::copy(sha256(plain.first(kMcxChecksumOffset)),
                      plain.subspan(kMcxChecksumOffset).begin());
    cbc_in_place(kMcxAesKey, kMcxIv, plain, MBEDTLS_AES_ENCRYPT);
    return file;
}

namespace {

// The plain text starts with 0x80 zero bytes, then "MC".
bool starts_with_card_header(ByteView plain) {
    return std::ranges::all_of(plain.first(kMcxPrefixSize),
                               [](std::uint8_t b) { return b == 0; }) &&
           plain[kMcxPrefixSize] == 'M' && plain[kMcxPrefixSize + 1] == 'C';
}

}  // namespace

bool mcx_has_card_header(ByteView file) {
    if (file.size() != kMcxFileSize) return false;
    // In CBC a block decrypts from itself and the one before it, so the head
    // of the plain text needs only the head of the file.
    Bytes head(file.begin(), file.begin() + kMcxPrefixSize + kAesBlockSize);
    cbc_in_place(kMcxAesKey, kMcxIv, head, MBEDTLS_AES_DECRYPT);
    return starts_with_card_header(head);
}

Result<McxContents> mcx_decrypt(ByteView file) {
    if (file.size() != kMcxFileSize) {
        return fail(
            fmt::format("not an MCX file: expected {} bytes, found {}", kMcxFileSize, file.size()));
    }
    Bytes plain(file.begin(), file.end());
    cbc_in_place(kMcxAesKey, kMcxIv, plain, MBEDTLS_AES_DECRYPT);
    const ByteView view(plain);
    McxContents out;
    out.has_card_header = starts_with_card_header(view);
    out.checksum_matches = std::ranges::equal(sha256(view.first(kMcxChecksumOffset)),
                                              view.subspan(kMcxChecksumOffset));
    const ByteView card = view.subspan(kMcxPrefixSize, kCardSize);
    out.card.assign(card.begin(), card.end());
    return out;
}

}  // namespace quorvix::ps1
