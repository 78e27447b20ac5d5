// Fuzzes the PNG and GIF encoders (encode_png, encode_gif) with pictures and
// palettes from the input, reading every file they write back with libpng
// and giflib.
//
// Input: width - 1, height - 1, a byte of counts (bits 0..1 the pictures - 1,
// bits 2..3 the scale - 1, bit 7 takes the pixel bytes as they are instead
// of folding them into the palette), the palette size - 1, the GIF's delay,
// then 4 bytes per palette entry (bit 0 of the first: transparent; then red,
// green, blue) and one byte per pixel, picture after picture.
//
// An encoder refuses exactly the pictures with an index outside the
// palette. What it writes reads back as the same size and the same colours
// pixel for pixel (transparent pixels with alpha 0, or the GIF's transparent
// index); the GIF has a global colour table of the smallest power of two
// that holds the palette, one image per picture with the delay asked for,
// each cleared before the next, and loops exactly when it has several.

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_input.h"
#include "image.h"

namespace {

using namespace quorvix;
using image::Colour;
using image::Picture;

void check_png(const Bytes& file, const Picture& picture, const std::vector<Colour>& palette) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    QUORVIX_FUZZ_CHECK(png_image_begin_read_from_memory(&png, file.data(), file.size()) != 0);
    QUORVIX_FUZZ_CHECK(png.width == picture.width && png.height == picture.height);
    png.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
    QUORVIX_FUZZ_CHECK(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) != 0);
    for (std::size_t p = 0; p < picture.indices.size(); ++p) {
        const Colour& c = palette[picture.indices[p]];
        const std::uint8_t* px = &rgba[p * 4];
        QUORVIX_FUZZ_CHECK(px[3] == (c ? 0xFF : 0));
        if (c) QUORVIX_FUZZ_CHECK(px[0] == c->r && px[1] == c->g && px[2] == c->b);
    }
}

struct Memory {
    const Bytes* file;
    std::size_t at = 0;
};

int read_memory(GifFileType* gif, GifByteType* out, int length) {
    auto* m = static_cast<Memory*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(length), m->file->size() - m->at);
    std::memcpy(out, m->file->data() + m->at, n);
    m->at += n;
    return static_cast<int>(n);
}

bool is_loop_extension(const ExtensionBlock& block) {
    return block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
           std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0;
}

void check_gif(const Bytes& file, const std::vector<Picture>& frames,
               const std::vector<Colour>& palette, unsigned delay) {
    Memory memory{&file};
    int code = 0;
    GifFileType* gif = DGifOpen(&memory, read_memory, &code);
    QUORVIX_FUZZ_CHECK(gif != nullptr);
    QUORVIX_FUZZ_CHECK(DGifSlurp(gif) == GIF_OK);
    const Picture& first = frames.front();
    QUORVIX_FUZZ_CHECK(gif->SWidth == static_cast<int>(first.width));
    QUORVIX_FUZZ_CHECK(gif->SHeight == static_cast<int>(first.height));

    std::size_t table = 2;
    while (table < palette.size()) table *= 2;
    const ColorMapObject* map = gif->SColorMap;
    QUORVIX_FUZZ_CHECK(map != nullptr && static_cast<std::size_t>(map->ColorCount) == table);
    int transparent = NO_TRANSPARENT_COLOR;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (palette[i]) {
            const GifColorType& c = map->Colors[i];
            QUORVIX_FUZZ_CHECK(c.Red == palette[i]->r && c.Green == palette[i]->g &&
                               c.Blue == palette[i]->b);
        } else if (transparent == NO_TRANSPARENT_COLOR) {
            transparent = static_cast<int>(i);
        }
    }

    QUORVIX_FUZZ_CHECK(gif->ImageCount == static_cast<int>(frames.size()));
    bool loops = false;
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& saved = gif->SavedImages[k];
        for (int e = 0; e < saved.ExtensionBlockCount; ++e)
            loops = loops || is_loop_extension(saved.ExtensionBlocks[e]);
        QUORVIX_FUZZ_CHECK(saved.ImageDesc.Left == 0 && saved.ImageDesc.Top == 0);
        QUORVIX_FUZZ_CHECK(saved.ImageDesc.Width == gif->SWidth &&
                           saved.ImageDesc.Height == gif->SHeight);
        QUORVIX_FUZZ_CHECK(saved.ImageDesc.ColorMap == nullptr && !saved.ImageDesc.Interlace);
        GraphicsControlBlock control{};
        QUORVIX_FUZZ_CHECK(DGifSavedExtensionToGCB(gif, k, &control) == GIF_OK);
        QUORVIX_FUZZ_CHECK(control.DelayTime == static_cast<int>(delay));
        QUORVIX_FUZZ_CHECK(control.DisposalMode == DISPOSE_BACKGROUND);
        QUORVIX_FUZZ_CHECK(control.TransparentColor == transparent);
        const Picture& picture = frames[static_cast<std::size_t>(k)];
        for (std::size_t p = 0; p < picture.indices.size(); ++p) {
            const GifByteType index = saved.RasterBits[p];
            const Colour& c = palette[picture.indices[p]];
            if (!c) {
                QUORVIX_FUZZ_CHECK(index == transparent);
                continue;
            }
            QUORVIX_FUZZ_CHECK(index < palette.size() && static_cast<int>(index) != transparent);
            const GifColorType& got = map->Colors[index];
            QUORVIX_FUZZ_CHECK(got.Red == c->r && got.Green == c->g && got.Blue == c->b);
        }
    }
    QUORVIX_FUZZ_CHECK(loops == (frames.size() > 1));
    QUORVIX_FUZZ_CHECK(DGifCloseFile(gif, &code) == GIF_OK);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::size_t width = std::size_t{1} + in.byte() % 40;
    const std::size_t height = std::size_t{1} + in.byte() % 40;
    const std::uint8_t counts = in.byte();
    const std::size_t pictures = std::size_t{1} + (counts & 3);
    const std::size_t scale = std::size_t{1} + ((counts >> 2) & 3);
    const bool raw_indices = (counts & 0x80) != 0;
    const std::size_t colours = std::size_t{1} + in.byte();
    const unsigned delay = in.byte();

    std::vector<Colour> palette;
    for (std::size_t i = 0; i < colours; ++i) {
        const std::uint8_t flags = in.byte();
        const image::Rgb rgb{in.byte(), in.byte(), in.byte()};
        palette.push_back((flags & 1) != 0 ? std::nullopt : Colour(rgb));
    }
    bool fits = true;
    std::vector<Picture> frames;
    for (std::size_t f = 0; f < pictures; ++f) {
        Picture picture{width, height, {}};
        for (std::size_t p = 0; p < width * height; ++p) {
            std::uint8_t index = in.byte();
            if (!raw_indices) index = static_cast<std::uint8_t>(index % colours);
            fits = fits && index < colours;
            picture.indices.push_back(index);
        }
        frames.push_back(image::scaled(picture, scale));
    }

    const Picture strip = image::side_by_side(frames);
    QUORVIX_FUZZ_CHECK(strip.width == width * scale * pictures && strip.height == height * scale);
    Result<Bytes> png = image::encode_png(strip, palette);
    QUORVIX_FUZZ_CHECK(png.has_value() == fits);
    if (png) check_png(*png, strip, palette);

    Result<Bytes> gif = image::encode_gif(frames, palette, delay);
    QUORVIX_FUZZ_CHECK(gif.has_value() == fits);
    if (gif) check_gif(*gif, frames, palette, delay);
    return 0;
}
