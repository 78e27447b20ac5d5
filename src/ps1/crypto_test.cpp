#include "ps1/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ps1/crypto_cpu.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/signing.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view text) {
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        out[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
    }
    return out;
}

ByteView text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void put_u32le(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void flip_byte(Bytes& bytes, std::size_t offset) {
    bytes[offset] = static_cast<std::uint8_t>(bytes[offset] ^ 0xFF);
}

// The seed quorvix writes: 00 01 02 .. 13.
constexpr Seed kSeed = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                        0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};

constexpr SignatureLayout kVmpLayout{0x0C, 0x20};
constexpr SignatureLayout kPsvLayout{0x08, 0x1C};

// A freshly formatted card, frame by frame.
Bytes formatted_card() {
    Bytes card(kCardSize, 0);
    auto frame = [&](std::size_t index) {
        return card.begin() + static_cast<std::ptrdiff_t>(index * kFrameSize);
    };
    card[0] = 'M';
    card[1] = 'C';
    card[0x7F] = 0x0E;
    for (std::size_t f = 1; f <= 15; ++f) {
        const std::size_t base = f * kFrameSize;
        card[base] = 0xA0;
        card[base + 8] = 0xFF;
        card[base + 9] = 0xFF;
        card[base + 0x7F] = 0xA0;
    }
    // The broken-sector list: no sector replaced.
    for (std::size_t f = 16; f <= 35; ++f) {
        constexpr std::uint8_t kEntry[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF};
        std::ranges::copy(kEntry, frame(f));
    }
    // The write-test frame repeats frame 0.
    std::copy(frame(0), frame(1), frame(63));
    return card;
}

Bytes vmp_file(ByteView card) {
    Bytes file(0x80, 0);
    constexpr std::uint8_t kMagic[] = {0x00, 0x50, 0x4D, 0x56};
    std::ranges::copy(kMagic, file.begin());
    put_u32le(file, 0x04, 0x80);
    std::ranges::copy(kSeed, file.data() + kVmpLayout.seed_offset);
    file.insert(file.end(), card.begin(), card.end());
    return file;
}

// Writes the signature sign() computes into the file.
void sign_in_place(Bytes& file, SignatureLayout layout) {
    Result<Signature> signature = sign(file, layout);
    ASSERT_TRUE(signature) << signature.error().message();
    std::ranges::copy(*signature, file.data() + layout.signature_offset);
}

// The suites below run twice: on the processor's SHA and AES instructions
// where it has them, and on the library's code.
class BothPaths : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) library_only_.emplace();
    }

  private:
    std::optional<crypto_cpu::testing::LibraryOnly> library_only_;
};

std::string path_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Library" : "Processor";
}

class CryptoPrimitives : public BothPaths {};
class SignatureCheckValues : public BothPaths {};
class McxEncryption : public BothPaths {};
INSTANTIATE_TEST_SUITE_P(Paths, CryptoPrimitives, ::testing::Bool(), path_name);
INSTANTIATE_TEST_SUITE_P(Paths, SignatureCheckValues, ::testing::Bool(), path_name);
INSTANTIATE_TEST_SUITE_P(Paths, McxEncryption, ::testing::Bool(), path_name);

TEST_P(CryptoPrimitives, PublishedTestVectors) {
    EXPECT_EQ(hex(sha256(text_bytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // HMAC-SHA1, RFC 2202 cases 1 and 2.
    const Bytes key1(20, 0x0B);
    EXPECT_EQ(hex(hmac_sha1(key1, text_bytes("Hi There"))),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hex(hmac_sha1(text_bytes("Jefe"), text_bytes("what do ya want for nothing?"))),
              "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // RFC 2202 case 6: a key longer than a block is hashed first.
    EXPECT_EQ(hex(hmac_sha1(Bytes(80, 0xAA),
                            text_bytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    // AES-128, FIPS-197 appendix C.1.
    const AesKey key = from_hex<16>("000102030405060708090a0b0c0d0e0f");
    const AesBlock plain = from_hex<16>("00112233445566778899aabbccddeeff");
    const AesBlock cipher = from_hex<16>("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(aes128_ecb_encrypt(key, plain), cipher);
    EXPECT_EQ(aes128_ecb_decrypt(key, cipher), plain);
}

// NIST SP 800-38A F.2.1/F.2.2: two blocks, so the chaining from the IV and
// from block to block both count.
TEST_P(CryptoPrimitives, CbcTestVector) {
    const AesKey key = from_hex<16>("2b7e151628aed2a6abf7158809cf4f3c");
    const AesBlock iv = from_hex<16>("000102030405060708090a0b0c0d0e0f");
    const auto plain =
        from_hex<32>("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const std::string cipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2";
    Result<Bytes> encrypted = aes128_cbc_encrypt(key, iv, plain);
    ASSERT_TRUE(encrypted) << encrypted.error().message();
    EXPECT_EQ(hex(*encrypted), cipher);
    Result<Bytes> decrypted = aes128_cbc_decrypt(key, iv, *encrypted);
    ASSERT_TRUE(decrypted) << decrypted.error().message();
    EXPECT_EQ(hex(*decrypted), hex(plain));
}

TEST_P(CryptoPrimitives, CbcTakesOnlyWholeBlocks) {
    const AesKey key{};
    for (std::size_t length :
         {std::size_t{1}, std::size_t{15}, std::size_t{17}, kMcxFileSize - 1}) {
        SCOPED_TRACE(length);
        const Bytes bytes(length, 0);
        const std::string message = "AES-CBC without padding needs whole 16-byte blocks, not " +
                                    std::to_string(length) + " bytes";
        Result<Bytes> encrypted = aes128_cbc_encrypt(key, key, bytes);
        ASSERT_FALSE(encrypted);
        EXPECT_EQ(encrypted.error().message(), message);
        Result<Bytes> decrypted = aes128_cbc_decrypt(key, key, bytes);
        ASSERT_FALSE(decrypted);
        EXPECT_EQ(decrypted.error().message(), message);
    }
    Result<Bytes> empty = aes128_cbc_encrypt(key, key, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST_P(SignatureCheckValues, SigningKeyOfTheSeed) {
    EXPECT_EQ(hex(signing_key(kSeed)), "3c5b9c7212e35191f5f29df8473e017f624681a4");
}

TEST_P(SignatureCheckValues, VmpOfZeroBytes) {
    const Bytes file = vmp_file(Bytes(kCardSize, 0));
    Result<Signature> signature = sign(file, kVmpLayout);
    ASSERT_TRUE(signature) << signature.error().message();
    EXPECT_EQ(hex(*signature), "93658473a6f152a7fed2e8ce76a3bf79d49f65df");
}

TEST_P(SignatureCheckValues, BlankCardAsVmp) {
    const Bytes card = formatted_card();
    ASSERT_EQ(hex(sha256(card)),
              "ac0dbcb89e54bcddf7c698fb6fe52cb0ca71977dba2d28e521d6ed556c7a11b5");
    Bytes file = vmp_file(card);
    ASSERT_NO_FATAL_FAILURE(sign_in_place(file, kVmpLayout));
    EXPECT_EQ(hex(ByteView(file).subspan(0x20, kSignatureSize)),
              "a5aa2b5f9876d858e6880242a4721734a3d7e1a2");
    EXPECT_EQ(hex(sha256(file)),
              "66067e52523505ce935f68d48198c34e8b69c9f1c1b0d964bf2dae02df352045");
    EXPECT_TRUE(verify(file, kVmpLayout));
}

TEST_P(SignatureCheckValues, BlankCardAsMcx) {
    Result<Bytes> file = mcx_encrypt(formatted_card());
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_EQ(file->size(), 131232u);
    EXPECT_EQ(hex(ByteView(*file).first(16)), "13045303e6f20923dad96fb03a280a30");
    EXPECT_EQ(hex(sha256(*file)),
              "8cdd05a87b47410535418e236c9f88f12f5fe5e9d1dce7dcb703ca43b5aa25d9");
}

// A one-block save: title frame, colour table and a 16x16 icon of diagonal
// stripes, then zeros.
Bytes psv_file(std::string_view name, ByteView data) {
    Bytes file(0x84, 0);
    constexpr std::uint8_t kMagic[] = {0x00, 0x56, 0x53, 0x50};
    std::ranges::copy(kMagic, file.begin());
    std::ranges::copy(kSeed, file.data() + kPsvLayout.seed_offset);
    const auto length = static_cast<std::uint32_t>(data.size());
    put_u32le(file, 0x38, 0x14);
    put_u32le(file, 0x3C, 1);
    put_u32le(file, 0x40, length);
    put_u32le(file, 0x44, 0x84);
    put_u32le(file, 0x48, 0x200);
    put_u32le(file, 0x5C, length);
    put_u32le(file, 0x60, 0x9003);
    std::ranges::copy(name, file.data() + 0x64);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST_P(SignatureCheckValues, OneBlockSaveAsPsv) {
    const Bytes block = check_value_save_block();
    ASSERT_EQ(hex(sha256(block)),
              "d59e6f6d63d3c056f062e16a5cb68fccb6348e9e4698ca70e139a0149a0726c9");
    Bytes file = psv_file("BASLUS-99999QUORVIX", block);
    ASSERT_EQ(file.size(), 8324u);
    ASSERT_NO_FATAL_FAILURE(sign_in_place(file, kPsvLayout));
    EXPECT_EQ(hex(ByteView(file).subspan(0x1C, kSignatureSize)),
              "bc4085f2e20bbfdeeb9d26ceb2ce9180070f618a");
    EXPECT_TRUE(verify(file, kPsvLayout));
}

// Whatever the signature bytes hold, sign() gives the same value; any other
// byte changes it, and every flipped byte fails verification.
TEST(SignFile, EveryByteCounts) {
    Bytes card = formatted_card();
    card[0x2000] = 0x53;
    Bytes signed_file = vmp_file(card);
    ASSERT_NO_FATAL_FAILURE(sign_in_place(signed_file, kVmpLayout));
    const Signature original = *sign(signed_file, kVmpLayout);
    struct Case {
        const char* what;
        std::size_t offset;
        bool signature_changes;
    };
    const Case cases[] = {
        {"magic", 0x00, true},
        {"first seed byte (the AES half)", 0x0C, true},
        {"last seed byte (the XOR half)", 0x1F, true},
        {"first signature byte", 0x20, false},
        {"last signature byte", 0x33, false},
        {"byte after the signature", 0x34, true},
        {"card", 0x80 + 0x2000, true},
        {"last byte of the file", 0x80 + kCardSize - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = signed_file;
        flip_byte(file, c.offset);
        Result<Signature> signature = sign(file, kVmpLayout);
        ASSERT_TRUE(signature);
        EXPECT_EQ(*signature != original, c.signature_changes);
        EXPECT_FALSE(verify(file, kVmpLayout));
    }
    EXPECT_TRUE(verify(signed_file, kVmpLayout));
}

TEST(SignFile, FileTooShortForTheLayout) {
    struct Case {
        SignatureLayout layout;
        std::size_t length;
        const char* message;
    };
    const Case cases[] = {
        {kVmpLayout, 0x33,
         "a file of 51 bytes has no room for a seed at 0xC and a signature at 0x20"},
        {kPsvLayout, 0x1B,
         "a file of 27 bytes has no room for a seed at 0x8 and a signature at 0x1C"},
        {{0x40, 0},
         0x53,
         "a file of 83 bytes has no room for a seed at 0x40 and a signature at 0x0"},
        {{SIZE_MAX, 0},
         0x40,
         "a file of 64 bytes has no room for a seed at 0xFFFFFFFFFFFFFFFF and a signature at 0x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Bytes file(c.length, 0);
        Result<Signature> signature = sign(file, c.layout);
        ASSERT_FALSE(signature);
        EXPECT_EQ(signature.error().message(), c.message);
        EXPECT_FALSE(verify(file, c.layout));
    }
    // Exactly long enough is enough.
    EXPECT_TRUE(sign(Bytes(0x34, 0), kVmpLayout));
    EXPECT_TRUE(sign(Bytes(0x54, 0), {0x40, 0}));
}

Bytes sample_card() {
    Bytes card = formatted_card();
    for (std::size_t i = kBlockSize; i < kCardSize; ++i)
        card[i] = static_cast<std::uint8_t>(i * 7 + i / 8191);
    return card;
}

TEST_P(McxEncryption, RoundTrip) {
    const Bytes card = sample_card();
    Result<Bytes> file = mcx_encrypt(card);
    ASSERT_TRUE(file) << file.error().message();
    Result<McxContents> contents = mcx_decrypt(*file);
    ASSERT_TRUE(contents) << contents.error().message();
    EXPECT_TRUE(contents->has_card_header);
    EXPECT_TRUE(contents->checksum_matches);
    EXPECT_EQ(contents->card, card);
}

// In CBC a damaged cipher block spoils its own plain block and one byte of the
// next: where the damage lies decides which check notices.
TEST_P(McxEncryption, DamageShowsInTheChecks) {
    const Bytes good = *mcx_encrypt(sample_card());
    struct Case {
        const char* what;
        std::size_t offset;
        bool has_card_header;
    };
    const Case cases[] = {
        {"the zeros", 0x00, false},
        {"the MC", 0x80, false},
        {"inside the card", 0x10000, true},
        {"the checksum", kMcxFileSize - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        flip_byte(file, c.offset);
        Result<McxContents> contents = mcx_decrypt(file);
        ASSERT_TRUE(contents) << contents.error().message();
        EXPECT_EQ(contents->has_card_header, c.has_card_header);
        EXPECT_FALSE(contents->checksum_matches);
    }
    // A file that was never MCX: it decrypts, to noise.
    Result<McxContents> zeros = mcx_decrypt(Bytes(kMcxFileSize, 0));
    ASSERT_TRUE(zeros);
    EXPECT_FALSE(zeros->has_card_header);
    EXPECT_FALSE(zeros->checksum_matches);
}

TEST_P(McxEncryption, WrongLengths) {
    for (std::size_t length :
         {std::size_t{0}, kCardSize, kMcxFileSize - 1, kMcxFileSize + 1, kMcxFileSize + 16}) {
        SCOPED_TRACE(length);
        Result<McxContents> contents = mcx_decrypt(Bytes(length, 0));
        ASSERT_FALSE(contents);
        EXPECT_EQ(contents.error().message(),
                  "not an MCX file: expected 131232 bytes, found " + std::to_string(length));
    }
    for (std::size_t length : {std::size_t{0}, kCardSize - 1, kCardSize + 1}) {
        SCOPED_TRACE(length);
        Result<Bytes> file = mcx_encrypt(Bytes(length, 0));
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message(),
                  "an MCX file holds a card of 131072 bytes, not " + std::to_string(length));
    }
}

}  // namespace
}  // namespace quorvix::ps1
