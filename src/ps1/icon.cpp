/*
 * Turns the first block of a save into an icon, and cuts a decoded icon into terminal characters.
 * decode_icon calls icon_frame_count first, and that one check of length, mark and flag covers the
 * reads after it, so the loops index the block without further tests. Pixels stay palette indices
 * until Icon::pixel looks them up, and an empty colour means transparent all the way to icon_cell.
 */
#include "ps1/icon.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kRowBytes = kIconSide / 2;
constexpr unsigned kVideoRate = 50;  // Hz
// Video frames each picture is shown for, by the number of pictures.
constexpr std::array<unsigned, kMaxIconFrames + 1> kVideoFramesPerPicture = {0, 0, 16, 11};

// c must already be masked to 5 bits: the largest sum is then 31 * 527 + 23 = 16360, and 16360 >>
// 6 = 255 still fits the byte.
std::uint8_t expand_5_bits(unsigned c) { return static_cast<std::uint8_t>((c * 527 + 23) >> 6); }

}  // namespace

image::Colour decode_colour(std::uint16_t entry) {
    if (entry == 0) return std::nullopt;
    return image::Rgb{expand_5_bits(entry & 0x1Fu), expand_5_bits((entry >> 5) & 0x1Fu),
                      expand_5_bits((entry >> 10) & 0x1Fu)};
}

std::size_t icon_frame_count(ByteView block) {
    // Room for all three pictures is required even when the flag asks for one.
    if (block.size() < (kMaxIconFrames + 1) * kFrameSize) return 0;
    const bool marked =
        (block[0] == 'S' && block[1] == 'C') || (block[0] == 's' && block[1] == 'c');
    const std::uint8_t flag = block[kIconFlagOffset];
    if (!marked || flag < kOneFrameFlag || flag >= kOneFrameFlag + kMaxIconFrames) return 0;
    return std::size_t{1} + (flag - kOneFrameFlag);
}

std::optional<Icon> decode_icon(ByteView block) {
    const std::size_t count = icon_frame_count(block);
    if (count == 0) return std::nullopt;
    Icon icon;
    for (std::size_t i = 0; i < kIconColours; ++i) {
        const std::size_t at = kColourTableOffset + 2 * i;
        icon.palette[i] = decode_colour(static_cast<std::uint16_t>(block[at] | block[at + 1] << 8));
    }
    for (std::size_t f = 0; f < count; ++f) {
        ByteView frame = block.subspan((f + 1) * kFrameSize, kFrameSize);
        // The reference is used only within this pass, since the next emplace_back may move the
        // arrays.
        std::array<std::uint8_t, kIconPixels>& pixels = icon.frames.emplace_back();
        for (std::size_t y = 0; y < kIconSide; ++y) {
            for (std::size_t k = 0; k < kRowBytes; ++k) {
                const std::uint8_t byte = frame[y * kRowBytes + k];
                pixels[y * kIconSide + 2 * k] = byte & 0x0F;
                pixels[y * kIconSide + 2 * k + 1] = static_cast<std::uint8_t>(byte >> 4);
            }
        }
    }
    return icon;
}

image::Picture Icon::picture(std::size_t frame) const {
    const std::array<std::uint8_t, kIconPixels>& pixels = frames[frame];
    return image::Picture{kIconSide, kIconSide, {pixels.begin(), pixels.end()}};
}

unsigned icon_frame_delay(std::size_t frames) {
    if (frames >= kVideoFramesPerPicture.size()) return 0;
    // Multiplying first keeps the fraction: 11 * 100 / 50 = 22, while 11 / 50 would already be 0.
    return kVideoFramesPerPicture[frames] * 100 / kVideoRate;
}

IconCell icon_cell(const ps1::Icon& icon, std::size_t frame, std::size_t x, std::size_t row) {
    const image::Colour top = icon.pixel(frame, x, 2 * row);
    const image::Colour bottom = icon.pixel(frame, x, 2 * row + 1);
    if (top) return {"\u2580", top, bottom};
    // With only the lower pixel drawn, the lower half block leaves the upper half to the
    // terminal's background.
    if (bottom) return {"\u2584", bottom, std::nullopt};
    return {" ", std::nullopt, std::nullopt};
}

}  // namespace quorvix::ps1
