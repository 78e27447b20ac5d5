#pragma once

// Small pictures as PNG and GIF files, in memory: a picture is a grid of
// indices into a palette of at most 256 colours, some of which may be
// transparent. The encoders are libpng's and giflib's; nothing here touches
// a file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bytes.h"
#include "error.h"

namespace quorvix::image {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Rgb&) const = default;
};

// A palette entry; nothing stands for a transparent pixel.
using Colour = std::optional<Rgb>;

// `width` x `height` palette indices, row by row from the top.
struct Picture {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> indices;

    bool operator==(const Picture&) const = default;
};

// `picture` with every pixel made a `factor` x `factor` square: whole pixels,
// no smoothing.
[[nodiscard]] Picture scaled(const Picture& picture, std::size_t factor);

// The pictures left to right, tops aligned; all must have the same height.
[[nodiscard]] Picture side_by_side(std::span<const Picture> pictures);

// An 8-bit RGBA PNG; transparent entries get alpha 0. Every index must lie
// inside the palette.
[[nodiscard]] Result<Bytes> encode_png(const Picture& picture, std::span<const Colour> palette);

// A GIF89a of one frame per picture (all of one size), each shown for
// `delay` hundredths of a second and cleared before the next. Several frames
// loop for ever. The palette (at most 256 entries) is the global colour
// table; its transparent entries all become the first of them.
[[nodiscard]] Result<Bytes> encode_gif(std::span<const Picture> frames,
                                       std::span<const Colour> palette, unsigned delay);

}  // namespace quorvix::image
