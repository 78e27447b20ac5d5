#pragma once

// A save's icon, kept in its title frame (frame 0 of its first block) and the
// frames after it:
//
//   0x00  "SC" (one game writes "sc")
//   0x02  display flag: 0x11 one picture, 0x12 two, 0x13 three; with any
//         other value the console takes the save for damaged
//   0x60  colour table: 16 entries of 16 bits, little-endian; bits 0..4 red,
//         5..9 green, 10..14 blue; 0x0000 is transparent, anything else is
//         drawn (bit 15, semi-transparency, decides nothing: 0x8000 is black)
//
// Frames 1, 2 and 3 of the block hold the pictures, as many as the flag
// says: 16 x 16 pixels of 4 bits, 8 bytes a row, rows from the top, and in
// each byte the low nibble is the left pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "image.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kIconSide = 16;
inline constexpr std::size_t kIconPixels = kIconSide * kIconSide;
inline constexpr std::size_t kMaxIconFrames = 3;
inline constexpr std::size_t kIconColours = 16;
inline constexpr std::size_t kIconFlagOffset = 2;
inline constexpr std::size_t kColourTableOffset = 0x60;
inline constexpr std::uint8_t kOneFrameFlag = 0x11;  // 0x12, 0x13: two and three

struct Icon {
    std::array<image::Colour, kIconColours> palette;
    // Each picture's pixels as colour-table indices, row by row.
    std::vector<std::array<std::uint8_t, kIconPixels>> frames;

    [[nodiscard]] image::Colour pixel(std::size_t frame, std::size_t x, std::size_t y) const {
        return palette[frames[frame][y * kIconSide + x]];
    }
    // Picture `frame` as a 16 x 16 picture over `palette`.
    [[nodiscard]] image::Picture picture(std::size_t frame) const;
};

// A colour-table entry as 8-bit colour: each 5-bit part c becomes
// (c x 527 + 23) >> 6, which maps 0..31 onto 0..255 exactly.
[[nodiscard]] image::Colour decode_colour(std::uint16_t entry);

// How many pictures the icon of the save whose first block is `block` has:
// 1..3, or 0 when the title frame has no "SC" or an unknown flag (or the
// block is too short to hold them).
[[nodiscard]] std::size_t icon_frame_count(ByteView block);

// The icon, or nothing when icon_frame_count is 0.
[[nodiscard]] std::optional<Icon> decode_icon(ByteView block);

// How long the console shows each picture of an icon with `frames`
// pictures, in hundredths of a second: a new one every 16 video frames at
// 50 Hz for two pictures (32), every 11 for three (22); 0 for a still icon.
[[nodiscard]] unsigned icon_frame_delay(std::size_t frames);

// One character of the icon as a terminal draws it (upper half blocks, the
// upper pixel as foreground): text row `row` (0..7), column `x` (0..15) of
// picture `frame`, its glyph (U+2580, U+2584 or a space) and its colours,
// nothing standing for the terminal's own.
struct IconCell {
    std::string_view glyph;
    image::Colour fg;
    image::Colour bg;
};
[[nodiscard]] IconCell icon_cell(const ps1::Icon& icon, std::size_t frame, std::size_t x,
                                 std::size_t row);

}  // namespace quorvix::ps1
