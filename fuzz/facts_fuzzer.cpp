// Fuzzes the save facts (parse_raw) and icon decoding (icon_frame_count,
// decode_icon, decode_colour) on the card of a compact input, one of whose
// blocks gets fuzzed icon frames.
//
// Input: a slot byte, up to 512 bytes laid over the first four frames of
// that slot's block (title frame and three pictures: the mark, the flag, the
// colour table and the pixels), then the compact card (fuzz_input.h).
//
// One warning is told for each active save whose chain disagrees with its
// size field; each chain starts at its save, is as long as the table says
// and is the one find_links follows; the name's fields are the frame's; a
// title of its own is valid UTF-8 and is what decode_title reads. An icon is
// decoded exactly when the title frame has the mark and a known flag, with
// as many pictures as the flag says, every colour the 5-bit parts rounded
// to 8 bits (0x0000 transparent, bit 15 ignored) and every pixel the nibble
// of its byte; and the icon of the fuzzed block encodes as PNG and as GIF,
// as the icon command writes them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "image.h"
#include "ps1/card.h"
#include "ps1/facts.h"
#include "ps1/icon.h"
#include "ps1/title.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

constexpr std::size_t kIconBytes = (kMaxIconFrames + 1) * kFrameSize;

// A 5-bit colour part as 8 bits, rounded to the nearest.
std::uint8_t rounded(unsigned part) { return static_cast<std::uint8_t>((part * 255 + 15) / 31); }

void check_colour(std::uint16_t entry, const image::Colour& colour) {
    if ((entry & 0x7FFF) == 0) {
        // 0x0000 is transparent; 0x8000, semi-transparent black, is black.
        QUORVIX_FUZZ_CHECK(colour.has_value() == (entry != 0));
        if (colour) QUORVIX_FUZZ_CHECK(*colour == (image::Rgb{0, 0, 0}));
        return;
    }
    QUORVIX_FUZZ_CHECK(colour.has_value());
    QUORVIX_FUZZ_CHECK(colour->r == rounded(entry & 0x1Fu));
    QUORVIX_FUZZ_CHECK(colour->g == rounded((entry >> 5) & 0x1Fu));
    QUORVIX_FUZZ_CHECK(colour->b == rounded((entry >> 10) & 0x1Fu));
}

// The icon of a block, checked against the bytes; returns it.
std::optional<Icon> check_icon(ByteView block, std::size_t frames_said) {
    const bool marked =
        (block[0] == 'S' && block[1] == 'C') || (block[0] == 's' && block[1] == 'c');
    const std::uint8_t flag = block[kIconFlagOffset];
    const std::size_t expected =
        marked && flag >= kOneFrameFlag && flag < kOneFrameFlag + kMaxIconFrames
            ? std::size_t{1} + flag - kOneFrameFlag
            : 0;
    QUORVIX_FUZZ_CHECK(icon_frame_count(block) == expected);
    QUORVIX_FUZZ_CHECK(frames_said == expected);

    std::optional<Icon> icon = decode_icon(block);
    QUORVIX_FUZZ_CHECK(icon.has_value() == (expected > 0));
    if (!icon) return icon;
    QUORVIX_FUZZ_CHECK(icon->frames.size() == expected);
    for (std::size_t i = 0; i < kIconColours; ++i) {
        const std::size_t at = kColourTableOffset + 2 * i;
        check_colour(static_cast<std::uint16_t>(block[at] | block[at + 1] << 8), icon->palette[i]);
    }
    for (std::size_t f = 0; f < expected; ++f) {
        for (std::size_t y = 0; y < kIconSide; ++y) {
            for (std::size_t x = 0; x < kIconSide; ++x) {
                const std::uint8_t byte = block[(f + 1) * kFrameSize + y * kIconSide / 2 + x / 2];
                const std::uint8_t nibble = x % 2 == 0 ? byte & 0x0F : byte >> 4;
                QUORVIX_FUZZ_CHECK(icon->frames[f][y * kIconSide + x] == nibble);
                QUORVIX_FUZZ_CHECK(icon->pixel(f, x, y) == icon->palette[nibble]);
            }
        }
        const image::Picture picture = icon->picture(f);
        QUORVIX_FUZZ_CHECK(picture.width == kIconSide && picture.height == kIconSide);
    }
    return icon;
}

// What the icon command does with an icon: every picture side by side as a
// PNG, and the pictures as an animated GIF.
void check_encodes(const Icon& icon) {
    std::vector<image::Picture> pictures;
    for (std::size_t f = 0; f < icon.frames.size(); ++f) pictures.push_back(icon.picture(f));
    QUORVIX_FUZZ_CHECK(image::encode_png(image::side_by_side(pictures), icon.palette).has_value());
    QUORVIX_FUZZ_CHECK(
        image::encode_gif(pictures, icon.palette, icon_frame_delay(pictures.size())).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::size_t slot = in.byte() % kSlotCount;
    const ByteView icon_bytes = in.take(kIconBytes);
    Bytes card = fuzz::expand_card(in.take(fuzz::kCompactCardSize));
    std::ranges::copy(icon_bytes, card.begin() + static_cast<std::ptrdiff_t>(block_offset(slot)));

    Result<CardSummary> summary = parse_raw(card);
    Result<Frames> read = read_frames(card);
    QUORVIX_FUZZ_CHECK(summary.has_value() && read.has_value());
    std::size_t disagreeing = 0;
    for (const SlotInfo& save : summary->saves)
        disagreeing += !save.deleted && !save.size_field_agrees() ? 1 : 0;
    QUORVIX_FUZZ_CHECK(summary->size_warnings.size() == disagreeing);

    for (const SlotInfo& save : summary->saves) {
        const std::size_t at = save.slot_index;
        QUORVIX_FUZZ_CHECK(at < kSlotCount);
        QUORVIX_FUZZ_CHECK(!save.chain().empty() && save.chain().front() == at);
        QUORVIX_FUZZ_CHECK(save.chain().size() == save.blocks);
        QUORVIX_FUZZ_CHECK(std::ranges::equal(save.chain(), find_links(read->frames, at)));
        QUORVIX_FUZZ_CHECK(
            std::ranges::all_of(save.chain(), [](std::size_t s) { return s < kSlotCount; }));
        const DirFrame& frame = read->frames[at];
        QUORVIX_FUZZ_CHECK(save.region_code() == frame.region);
        QUORVIX_FUZZ_CHECK(save.product_code() == frame.product_code);
        QUORVIX_FUZZ_CHECK(save.identifier() == frame.identifier);
        QUORVIX_FUZZ_CHECK(save.size_field == read_u32le(card, frame_offset(at) + kSizeOffset));
        const ByteView block = ByteView(card).subspan(block_offset(at), kBlockSize);
        if (const std::optional<std::string_view> title = save.own_title()) {
            QUORVIX_FUZZ_CHECK(!title->empty() && text::is_valid_utf8(*title));
        }
        QUORVIX_FUZZ_CHECK(save.own_title() ==
                           decode_title(block.subspan(kTitleOffset, kTitleSize)));
        const std::optional<Icon> icon = check_icon(block, save.icon_frames);
        if (icon && at == slot) check_encodes(*icon);
    }
    return 0;
}
