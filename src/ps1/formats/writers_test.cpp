
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ps1/crypto.h"
#include "ps1/facts.h"
#include "ps1/formats/gme.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/signing.h"
#include "ps1/formats/vgs.h"
#include "ps1/formats/vmp.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

constexpr SignatureLayout kVmpLayout{0x0C, 0x20};

std::string frame_hex(const Bytes& card, std::size_t frame, std::size_t length) {
    return hex(ByteView(card).subspan(frame * kFrameSize, length));
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(FormattedCard, MatchesTheCheckValue) {
    const Bytes card = formatted_card();
    ASSERT_EQ(card.size(), kCardSize);
    EXPECT_EQ(hex(sha256(card)),
              "ac0dbcb89e54bcddf7c698fb6fe52cb0ca71977dba2d28e521d6ed556c7a11b5");
    // The frames the check value stands for, so a mismatch says which one.
    EXPECT_EQ(frame_hex(card, 0, 2), "4d43");
    EXPECT_EQ(card[127], 0x0E);
    EXPECT_EQ(frame_hex(card, 15, 10), "a000000000000000ffff");
    EXPECT_EQ(card[(15 * kFrameSize) + 127], 0xA0);
    EXPECT_EQ(frame_hex(card, 35, 10), "ffffffff00000000ffff");
    EXPECT_EQ(card[(35 * kFrameSize) + 127], 0x00);
    EXPECT_EQ(frame_hex(card, 63, kFrameSize), frame_hex(card, 0, kFrameSize));
    EXPECT_TRUE(parse_raw(card));
}

TEST(ToVmp, BlankCardMatchesTheCheckValues) {
    Result<Bytes> vmp = to_vmp(formatted_card());
    ASSERT_TRUE(vmp) << vmp.error().message();
    ASSERT_EQ(vmp->size(), kVmpFileSize);
    EXPECT_EQ(hex(ByteView(*vmp).first(0x34)),
              "00504d568000000000000000000102030405060708090a0b0c0d0e0f10111213"
              "a5aa2b5f9876d858e6880242a4721734a3d7e1a2");
    EXPECT_EQ(hex(ByteView(*vmp).subspan(0x34, 76)), std::string(152, '0'));
    EXPECT_EQ(hex(sha256(*vmp)),
              "66067e52523505ce935f68d48198c34e8b69c9f1c1b0d964bf2dae02df352045");
    EXPECT_TRUE(verify(*vmp, kVmpLayout));
}

TEST(ToVmp, ZeroCardMatchesTheCheckSignature) {
    Result<Bytes> vmp = to_vmp(Bytes(kCardSize, 0));
    ASSERT_TRUE(vmp) << vmp.error().message();
    EXPECT_EQ(hex(ByteView(*vmp).subspan(0x20, kSignatureSize)),
              "93658473a6f152a7fed2e8ce76a3bf79d49f65df");
}

TEST(McxEncrypt, BlankCardMatchesTheCheckValues) {
    Result<Bytes> mcx = mcx_encrypt(formatted_card());
    ASSERT_TRUE(mcx) << mcx.error().message();
    ASSERT_EQ(mcx->size(), kMcxFileSize);
    EXPECT_EQ(hex(ByteView(*mcx).first(16)), "13045303e6f20923dad96fb03a280a30");
    EXPECT_EQ(hex(sha256(*mcx)),
              "8cdd05a87b47410535418e236c9f88f12f5fe5e9d1dce7dcb703ca43b5aa25d9");
}

TEST(ToVgs, HeaderThenTheCard) {
    const Bytes card = sample_raw();
    Result<Bytes> vgs = to_vgs(card);
    ASSERT_TRUE(vgs) << vgs.error().message();
    ASSERT_EQ(vgs->size(), kVgsFileSize);
    EXPECT_EQ(hex(ByteView(*vgs).first(kVgsHeaderSize)),
              "5667734d010000000100000001000000000200" + std::string(90, '0'));
    EXPECT_EQ(Bytes(vgs->begin() + kVgsHeaderSize, vgs->end()), card);
}

TEST(ToGme, HeaderCopiesTheFrameBytes) {
    const Bytes card = formatted_card();
    Result<Bytes> gme = to_gme(card);
    ASSERT_TRUE(gme) << gme.error().message();
    ASSERT_EQ(gme->size(), kGmeFileSize);
    EXPECT_EQ(hex(ByteView(*gme).first(0x40)),
              "3132332d3435362d53544400"  // "123-456-STD", NUL
              "00000000"
              "0000010001"
              "4d" +
                  repeat("a0", 15) +  // byte 0 of frames 0..15
                  "00" + repeat("ff", 15) +  // byte 8 of frames 0..15
                  std::string(22, '0'));
    EXPECT_EQ(hex(ByteView(*gme).subspan(0x40, kGmeHeaderSize - 0x40)),
              std::string((kGmeHeaderSize - 0x40) * 2, '0'));
    EXPECT_EQ(Bytes(gme->begin() + kGmeHeaderSize, gme->end()), card);
    Result<ParsedGme> parsed = parse_gme(*gme, gme->size());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->warnings.empty());
}

TEST(ToGme, HeaderFollowsTheCard) {
    // An allocation state and a next link that are not the blank card's.
    Bytes card = sample_raw();
    const Result<Bytes> gme = to_gme(card);
    ASSERT_TRUE(gme);
    for (std::size_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*gme)[0x15 + i], card[i * kFrameSize]);
        EXPECT_EQ((*gme)[0x25 + i], card[(i * kFrameSize) + 8]);
    }
}

TEST(Writers, RefuseAWrongSizedCard) {
    const Bytes short_card(kCardSize - 1, 0);
    EXPECT_EQ(to_gme(short_card).error().message(),
              "a DexDrive file holds a card of 131072 bytes, not 131071");
    EXPECT_EQ(to_vgs(short_card).error().message(),
              "a VGS file holds a card of 131072 bytes, not 131071");
    EXPECT_EQ(to_vmp(short_card).error().message(),
              "a VMP file holds a card of 131072 bytes, not 131071");
}

}  // namespace
}  // namespace quorvix::ps1
