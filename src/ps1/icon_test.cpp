/*
 * Checks the icon decoder on colour entries, marks, flags, pixels and delays whose results can be
 * worked out by hand. The block tests start from check_value_save_block and change or cut a few
 * bytes, so a wrong result points at those bytes. The colour tests pin the ends of the range first
 * and then use the same formula to predict palette entries.
 */
#include "ps1/icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// Repeats the decoder's formula, whose own helper has internal linkage in icon.cpp. The checks for
// 0 and 31 below tie this copy to fixed values.
std::uint8_t five_to_eight(unsigned c) { return static_cast<std::uint8_t>((c * 527 + 23) >> 6); }

TEST(DecodeColour, MapsEachPartAndKeepsOnlyZeroTransparent) {
    struct Case {
        std::uint16_t entry;
        image::Colour want;
    };
    // The last entry works out as 29 * 527 + 23 = 15306, >> 6 = 239 for red and green, and 28 *
    // 527 + 23 = 14779, >> 6 = 230 for blue.
    const Case cases[] = {
        {0x0000, std::nullopt},
        {0x8000, image::Rgb{0, 0, 0}},  // bit 15 alone is solid black
        {0x7FFF, image::Rgb{255, 255, 255}},
        {0x001F, image::Rgb{255, 0, 0}},
        {0x03E0, image::Rgb{0, 255, 0}},
        {0x7C00, image::Rgb{0, 0, 255}},
        {0x0001, image::Rgb{8, 0, 0}},
        {0xF3BD, image::Rgb{239, 239, 230}},  // r 29, g 29, b 28, bit 15 set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(decode_colour(c.entry), c.want);
    }
}

TEST(DecodeColour, FiveBitsSpreadOverTheWholeByteRange) {
    EXPECT_EQ(five_to_eight(0), 0);
    EXPECT_EQ(five_to_eight(31), 255);
    // Starts at 1 because c - 1 must not wrap and because entry 0 decodes to transparent, not to
    // black.
    for (unsigned c = 1; c < 32; ++c) {
        SCOPED_TRACE(c);
        EXPECT_GT(five_to_eight(c), five_to_eight(c - 1));
        EXPECT_EQ(decode_colour(static_cast<std::uint16_t>(c)),
                  (image::Rgb{five_to_eight(c), 0, 0}));
    }
}

TEST(IconFrameCount, FollowsTheMarkAndTheFlag) {
    struct Case {
        std::uint8_t first;
        std::uint8_t second;
        std::uint8_t flag;
        std::size_t want;
    };
    // Covers the flags just outside the range on both sides, 0x10 and 0x14, and a mark of mixed
    // case, which is refused although "SC" and "sc" both pass.
    const Case cases[] = {
        {'S', 'C', 0x11, 1}, {'S', 'C', 0x12, 2}, {'S', 'C', 0x13, 3}, {'s', 'c', 0x12, 2},
        {'S', 'C', 0x10, 0}, {'S', 'C', 0x14, 0}, {'S', 'C', 0x00, 0}, {'S', 'D', 0x11, 0},
        {'S', 'c', 0x11, 0}, {0, 0, 0x11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << c.second << " flag " << int{c.flag});
        Bytes block = check_value_save_block();
        block[0] = c.first;
        block[1] = c.second;
        block[2] = c.flag;
        EXPECT_EQ(icon_frame_count(block), c.want);
        // decode_icon must agree with the count: no icon exactly when the count is 0.
        EXPECT_EQ(decode_icon(block).has_value(), c.want > 0);
    }
}

TEST(IconFrameCount, ABlockTooShortForThreePicturesHasNone) {
    Bytes block = check_value_save_block();
    // One byte short of the title frame and three picture frames, 511 bytes, is already too little
    // although the flag is untouched.
    block.resize(4 * kFrameSize - 1);
    EXPECT_EQ(icon_frame_count(block), 0u);
}

// The check-value save: colour i (1..15) is red 2i, green 0, blue 31 - 2i,
// colour 0 transparent; byte k of row r holds (r + 2k) & 15 in its low
// nibble, the left pixel, so pixel (x, y) is colour (x + y) & 15.
TEST(DecodeIcon, ReadsTheCheckValueSave) {
    const std::optional<Icon> icon = decode_icon(check_value_save_block());
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->frames.size(), 1u);
    EXPECT_FALSE(icon->palette[0].has_value());
    // The largest index, 15, gives red 30 and blue 1, so both parts stay within 5 bits.
    for (unsigned i = 1; i < kIconColours; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(icon->palette[i],
                  (image::Rgb{five_to_eight(2 * i), 0, five_to_eight(31 - 2 * i)}));
    }
    for (std::size_t y = 0; y < kIconSide; ++y) {
        for (std::size_t x = 0; x < kIconSide; ++x) {
            SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
            EXPECT_EQ(icon->frames[0][y * kIconSide + x], (x + y) & 15);
            EXPECT_EQ(icon->pixel(0, x, y), icon->palette[(x + y) & 15]);
        }
    }
    const image::Picture picture = icon->picture(0);
    EXPECT_EQ(picture.width, kIconSide);
    EXPECT_EQ(picture.height, kIconSide);
    // Index 17 is 1 * 16 + 1, and the pattern gives colour 1 + 1 = 2.
    EXPECT_EQ(picture.indices[17], 2);  // x 1, y 1
}

TEST(DecodeIcon, ReadsEachPictureFromItsOwnFrame) {
    Bytes block = check_value_save_block();
    block[kIconFlagOffset] = 0x13;
    block[2 * kFrameSize] = 0x5A;      // picture 2, row 0: pixels 10 then 5
    // Byte 511 is the last one that decode_icon reads, so this catches a loop that ends early.
    block[4 * kFrameSize - 1] = 0xC3;  // picture 3, row 15: pixels 14 and 15 are 3 and 12
    const std::optional<Icon> icon = decode_icon(block);
    ASSERT_TRUE(icon.has_value());
    ASSERT_EQ(icon->frames.size(), 3u);
    EXPECT_EQ(icon->frames[1][0], 0xA);
    EXPECT_EQ(icon->frames[1][1], 0x5);
    EXPECT_EQ(icon->frames[1][2], 0x0);
    EXPECT_EQ(icon->frames[2][kIconPixels - 2], 0x3);
    EXPECT_EQ(icon->frames[2][kIconPixels - 1], 0xC);
}

TEST(IconFrameDelay, IsTheConsolesPaceInHundredths) {
    EXPECT_EQ(icon_frame_delay(0), 0u);
    // One picture has nothing to alternate with, so its delay is 0 like that of no picture.
    EXPECT_EQ(icon_frame_delay(1), 0u);
    EXPECT_EQ(icon_frame_delay(2), 32u);
    EXPECT_EQ(icon_frame_delay(3), 22u);
}

}  // namespace
}  // namespace quorvix::ps1
