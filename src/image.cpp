/*
 * Scales and joins palette pictures and encodes them in memory as PNG or GIF. Both encoders check
 * their input with indices_fit before they use an index to look up a colour, and their errors
 * carry an outer line that names the format. The PNG path expands the indices to RGBA and hands
 * libpng the whole image. The GIF path keeps the indices, merges the transparent ones and collects
 * giflib's output through a callback into a byte vector, which is complete only once the GIF
 * handle has been closed.
 */
#include "image.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace quorvix::image {

namespace {

// GIF sizes are 16-bit; the icons stay far below.
constexpr std::size_t kMaxGifSide = 0xFFFF;
// Also the number of values a one-byte index can take.
constexpr std::size_t kMaxGifColours = 256;
// The application extension that makes a GIF loop: "NETSCAPE2.0", then
// sub-block 1 with a 16-bit repeat count, 0 meaning for ever.
constexpr std::array<GifByteType, 11> kLoopApplication = {'N', 'E', 'T', 'S', 'C', 'A',
                                                          'P', 'E', '2', '.', '0'};
constexpr std::array<GifByteType, 3> kLoopForEver = {1, 0, 0};

// True when there is exactly one index per pixel and each lies below `palette_size`. A picture
// with a zero side and no indices passes, so the encoders test the sides themselves.
bool indices_fit(const Picture& picture, std::size_t palette_size) {
    return picture.indices.size() == picture.width * picture.height &&
           std::ranges::all_of(picture.indices, [&](std::uint8_t i) { return i < palette_size; });
}

// giflib's write callback. UserData is the vector given to EGifOpen, which must outlive the
// handle. The full length is returned because giflib takes a different count as a write error.
int append_to_buffer(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

Error gif_error(int code) {
    const char* text = GifErrorString(code);
    return Error(text != nullptr ? text : "unknown GIF error").context("encoding GIF");
}

}  // namespace

// Each output pixel finds its source by dividing its coordinates: with factor 3, x = 0 to 2 read
// column 0 and x = 3 to 5 read column 1. Factor 0 gives an empty picture, since the loops then
// never reach the division.
Picture scaled(const Picture& picture, std::size_t factor) {
    Picture out{picture.width * factor, picture.height * factor, {}};
    out.indices.reserve(out.width * out.height);
    for (std::size_t y = 0; y < out.height; ++y) {
        for (std::size_t x = 0; x < out.width; ++x)
            out.indices.push_back(picture.indices[(y / factor) * picture.width + x / factor]);
    }
    return out;
}

Picture side_by_side(std::span<const Picture> pictures) {
    Picture out;
    if (pictures.empty()) return out;
    out.height = pictures.front().height;
    for (const Picture& p : pictures) out.width += p.width;
    out.indices.reserve(out.width * out.height);
    for (std::size_t y = 0; y < out.height; ++y) {
        for (const Picture& p : pictures) {
            // Row y starts at y * width in each picture's own indices, so widths may differ. The
            // row count comes from the first picture, which is why the heights must agree.
            const auto row = p.indices.begin() + static_cast<std::ptrdiff_t>(y * p.width);
            out.indices.insert(out.indices.end(), row, row + static_cast<std::ptrdiff_t>(p.width));
        }
    }
    return out;
}

Result<Bytes> encode_png(const Picture& picture, std::span<const Colour> palette) {
    if (!indices_fit(picture, palette.size()) || picture.width == 0 || picture.height == 0 ||
        picture.width > std::numeric_limits<png_uint_32>::max() ||
        picture.height > std::numeric_limits<png_uint_32>::max()) {
        return std::unexpected(Error("picture does not fit its palette").context("encoding PNG"));
    }
    Bytes rgba;
    rgba.reserve(picture.indices.size() * 4);
    for (std::uint8_t i : picture.indices) {
        const Colour& c = palette[i];
        // A transparent entry becomes black with alpha 0, any other entry its colour with alpha
        // 255.
        const Rgb rgb = c.value_or(Rgb{});
        rgba.insert(rgba.end(), {rgb.r, rgb.g, rgb.b, c ? std::uint8_t{0xFF} : std::uint8_t{0}});
    }

    // libpng's simplified interface reports through the image structure
    // instead of jumping out of the caller.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(picture.width);
    png.height = static_cast<png_uint_32>(picture.height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    Bytes out;
    // Without a buffer this call only works out the size; the second call writes the file and sets
    // `size` to the bytes used. The row stride of 0 tells libpng that the rows are tightly packed,
    // as they are in `rgba`.
    bool ok = png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr) != 0;
    if (ok) {
        out.resize(size);
        ok = png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr) != 0;
        out.resize(size);
    }
    if (!ok) {
        std::string message(png.message);
        png_image_free(&png);
        return std::unexpected(Error(std::move(message)).context("encoding PNG"));
    }
    png_image_free(&png);
    return out;
}

Result<Bytes> encode_gif(std::span<const Picture> frames, std::span<const Colour> palette,
                         unsigned delay) {
    // Emptiness must be ruled out first, because the common size is read from frames.front().
    if (frames.empty() || palette.empty() || palette.size() > kMaxGifColours) {
        return std::unexpected(Error("nothing to encode").context("encoding GIF"));
    }
    const std::size_t width = frames.front().width;
    const std::size_t height = frames.front().height;
    for (const Picture& f : frames) {
        if (!indices_fit(f, palette.size()) || f.width != width || f.height != height ||
            width == 0 || height == 0 || width > kMaxGifSide || height > kMaxGifSide) {
            return std::unexpected(
                Error("pictures do not fit their palette").context("encoding GIF"));
        }
    }

    // The colour table's size is a power of two; the padding is black.
    int bits = 1;
    while ((std::size_t{1} << bits) < palette.size()) ++bits;
    // Five colours give bits = 3 and a table of 8; a single colour still gets bits = 1 and 2
    // entries. GifMakeMapObject refuses a count that is not a power of two.
    std::vector<GifColorType> colours(std::size_t{1} << bits, GifColorType{0, 0, 0});
    int transparent = NO_TRANSPARENT_COLOR;
    // A GIF frame can name only one transparent index, so later transparent entries are mapped to
    // the first. For {none, red, none, blue}, `transparent` is 0 and `remap` is {0, 1, 0, 3}.
    std::vector<std::uint8_t> remap(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        remap[i] = static_cast<std::uint8_t>(i);
        if (palette[i]) {
            colours[i] = GifColorType{palette[i]->r, palette[i]->g, palette[i]->b};
        } else if (transparent == NO_TRANSPARENT_COLOR) {
            transparent = static_cast<int>(i);
        } else {
            remap[i] = static_cast<std::uint8_t>(transparent);
        }
    }

    Bytes out;
    int code = 0;
    GifFileType* gif = EGifOpen(&out, append_to_buffer, &code);
    if (gif == nullptr) return std::unexpected(gif_error(code));
    // Must come before the screen descriptor, which is written together with the version
    // signature. The extensions used below belong to GIF89a.
    EGifSetGifVersion(gif, true);

    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    auto write_all = [&]() -> bool {
        ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
        if (map == nullptr) return false;
        // The screen descriptor keeps a copy of the map.
        const bool described =
            EGifPutScreenDesc(gif, w, h, bits,
                              transparent == NO_TRANSPARENT_COLOR ? 0 : transparent, map) == GIF_OK;
        GifFreeMapObject(map);
        if (!described) return false;
        // A single picture has nothing to repeat, so it gets no loop extension.
        if (frames.size() > 1 &&
            (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
             EGifPutExtensionBlock(gif, static_cast<int>(kLoopApplication.size()),
                                   kLoopApplication.data()) != GIF_OK ||
             EGifPutExtensionBlock(gif, static_cast<int>(kLoopForEver.size()),
                                   kLoopForEver.data()) != GIF_OK ||
             EGifPutExtensionTrailer(gif) != GIF_OK)) {
            return false;
        }
        GraphicsControlBlock control{};
        // Each picture replaces the one before: without the clearing, the
        // earlier picture would show through the transparent pixels.
        control.DisposalMode = DISPOSE_BACKGROUND;
        control.UserInputFlag = false;
        control.DelayTime = static_cast<int>(delay);
        control.TransparentColor = transparent;
        std::array<GifByteType, 4> extension{};
        // The settings are the same for all frames, so they are packed once. The block is still
        // written before each image, because it applies only to the image that follows it.
        const std::size_t length = EGifGCBToExtension(&control, extension.data());
        std::vector<GifPixelType> pixels;
        for (const Picture& f : frames) {
            pixels.clear();
            for (std::uint8_t i : f.indices) pixels.push_back(remap[i]);
            if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length),
                                 extension.data()) != GIF_OK ||
                EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) != GIF_OK ||
                EGifPutLine(gif, pixels.data(), w * h) != GIF_OK) {
                return false;
            }
        }
        return true;
    };
    const bool written = write_all();
    // Read before the close, which frees the handle. A failed write is reported ahead of a failed
    // close because it happened first.
    const int write_error = gif->Error;
    // Closing writes the trailer and frees the handle, also after a failure.
    const bool closed = EGifCloseFile(gif, &code) == GIF_OK;
    if (!written) return std::unexpected(gif_error(write_error));
    if (!closed) return std::unexpected(gif_error(code));
    return out;
}

}  // namespace quorvix::image
