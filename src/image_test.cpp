/*
 * Checks the picture helpers against small grids written out in full, and the encoders by bytes at
 * known positions in their output, without decoding the images. Most cases share one small palette
 * with a transparent entry; the colour table test builds palettes of its own to reach the sizes
 * around each power of two.
 */
#include "image.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvix::image {
namespace {

// Index 0 is transparent, 1 is red and 2 is blue; 3 is the first index outside.
const std::vector<Colour> kPalette = {std::nullopt, Rgb{255, 0, 0}, Rgb{0, 0, 255}};

TEST(Scaled, MakesEachPixelASquare) {
    const Picture two_by_one{2, 1, {1, 2}};
    EXPECT_EQ(scaled(two_by_one, 1), two_by_one);
    EXPECT_EQ(scaled(two_by_one, 2), (Picture{4, 2, {1, 1, 2, 2, 1, 1, 2, 2}}));
    EXPECT_EQ(scaled(Picture{1, 2, {0, 1}}, 3),
              (Picture{3, 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1}}));
}

TEST(SideBySide, JoinsRowByRow) {
    // Row 0 takes 0 from the first picture and 2, 2 from the second; row 1 takes 1, then 1, 0.
    const std::vector<Picture> pictures = {{1, 2, {0, 1}}, {2, 2, {2, 2, 1, 0}}};
    EXPECT_EQ(side_by_side(pictures), (Picture{3, 2, {0, 2, 2, 1, 1, 0}}));
    EXPECT_EQ(side_by_side({}), Picture{});
}

TEST(EncodePng, StartsWithTheSignatureAndTheSize) {
    Result<Bytes> png = encode_png(Picture{3, 2, {0, 1, 2, 2, 1, 0}}, kPalette);
    ASSERT_TRUE(png.has_value()) << png.error().report();
    // These 24 bytes are 8 of signature, 4 of length, 4 of type, then width and height as 4-byte
    // big-endian numbers.
    const Bytes head(png->begin(), png->begin() + 24);
    // Signature, IHDR length and type, width 3, height 2.
    EXPECT_EQ(head, (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13,
                           'I',  'H', 'D', 'R', 0,    0,    0,    3,    0, 0, 0, 2}));
}

TEST(EncodeGif, WritesGif89aWithTheScreenSizeAndATrailer) {
    const std::vector<Picture> frames = {{2, 1, {1, 0}}, {2, 1, {0, 2}}};
    Result<Bytes> gif = encode_gif(frames, kPalette, 32);
    ASSERT_TRUE(gif.has_value()) << gif.error().report();
    EXPECT_EQ(std::string(gif->begin(), gif->begin() + 6), "GIF89a");
    EXPECT_EQ((*gif)[6], 2);  // width, little-endian
    EXPECT_EQ((*gif)[8], 1);  // height
    // The trailer byte is written by the close, so this also shows that the output was finished.
    EXPECT_EQ(gif->back(), 0x3B);
}

// The global colour table is the smallest power of two (at least 2) that
// holds the palette: the screen descriptor's size field says so, and the
// table takes exactly that many entries before the next block.
TEST(EncodeGif, ColourTableIsAsLargeAsThePaletteNeeds) {
    const struct {
        std::size_t colours;
        std::size_t entries;
    } cases[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {16, 16}, {17, 32}, {256, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colours);
        std::vector<Colour> palette(c.colours, Rgb{1, 2, 3});
        const std::vector<Picture> frames = {{1, 1, {0}}};
        Result<Bytes> gif = encode_gif(frames, palette, 0);
        ASSERT_TRUE(gif.has_value()) << gif.error().report();
        // Byte 10 follows the 6-byte signature and two 2-byte sizes. Its low three bits hold n for
        // a table of 2 << n entries: 5 colours give n = 2 and 8 entries, so the table runs from
        // byte 13 up to byte 37, and the last colour's red is byte 25.
        const std::uint8_t packed = (*gif)[10];
        EXPECT_EQ(packed & 0x80, 0x80);  // a global colour table follows
        EXPECT_EQ(std::size_t{2} << (packed & 0x07), c.entries);
        const std::size_t after_table = 13 + (3 * c.entries);
        ASSERT_LT(after_table, gif->size());
        EXPECT_EQ((*gif)[after_table], 0x21);  // the graphic control extension
        EXPECT_EQ((*gif)[13 + 3 * (c.colours - 1)], 1);  // the last colour's red
    }
}

TEST(Encode, RefusesIndicesOutsideThePalette) {
    const Picture bad{1, 1, {3}};
    Result<Bytes> png = encode_png(bad, kPalette);
    ASSERT_FALSE(png.has_value());
    EXPECT_EQ(png.error().lines(),
              (std::vector<std::string>{"encoding PNG", "picture does not fit its palette"}));
    const std::vector<Picture> frames = {bad};
    EXPECT_FALSE(encode_gif(frames, kPalette, 0).has_value());
    // No frames at all is refused too, before a first frame is looked at.
    EXPECT_FALSE(encode_gif({}, kPalette, 0).has_value());
}

}  // namespace
}  // namespace quorvix::image
