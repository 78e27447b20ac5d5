/*
 * Sums up a card image: a row for each save, the warnings and the number of free slots. parse_raw
 * reads the frames and passes them with the image to summarize, which walks the slots twice. The
 * first walk builds the rows and marks the slots their chains visit; the second needs those marks
 * complete to tell an orphaned link from one that a chain reaches. title_frames works from the
 * directory bytes and must pick out saves by the same starts_save test as summarize.
 */
#include "ps1/facts.h"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "ps1/icon.h"
#include "ps1/title.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

// The region as a person is shown it; the text is assigned to the row
// without a string of its own made for it.
std::string_view region_display(std::string_view prefix) {
    if (prefix == "BA") return "America";
    if (prefix == "BE") return "Europe";
    if (prefix == "BI") return "Japan";
    return prefix;
}

}  // namespace

Result<CardSummary> parse_raw(ByteView image) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    return summarize(image, *read);
}

TitleFrames title_frames(ByteView directory) {
    TitleFrames out;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (starts_save(decode_state(directory[frame_offset(i) + kStateOffset])))
            out.offsets.at(out.count++) = block_offset(i);
    }
    return out;
}

CardSummary summarize(ByteView image, const Frames& read) {
    const std::vector<DirFrame>& frames = read.frames;
    CardSummary summary;
    summary.warnings = read.warnings;
    summary.saves.reserve(kSlotCount);

    // Slots reached by some save's chain. A looping chain lists a slot more than once, which only
    // sets the same mark again.
    std::array<bool, kSlotCount> linked{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const DirFrame& frame = frames[i];
        if (!starts_save(frame.state)) continue;
        SlotInfo& info = summary.saves.emplace_back();
        const Chain chain = read_chain(frames, i);
        for (std::size_t k = 0; k < chain.length; ++k) linked[chain.slots[k]] = true;
        info.links = chain.slots;
        const std::size_t blocks = chain.length;

        info.name = frame.save_name();
        // At most 2 and 10 bytes.
        info.region_width = static_cast<std::uint8_t>(frame.region.size());
        info.product_width = static_cast<std::uint8_t>(frame.product_code.size());
        const ByteView block = image.subspan(block_offset(i), kBlockSize);
        if (std::optional<Title> title = read_title(block.subspan(kTitleOffset, kTitleSize))) {
            info.title = std::move(title->text);
            info.title_columns = title->columns;
            info.titled = true;
        } else {
            // The name is printable ASCII, one column a byte.
            info.title = info.name;
            info.title_columns = info.name.size();
        }
        info.region = region_display(frame.region);
        info.slot_index = i;
        info.blocks = blocks;
        // Counted from the chain, not taken from the size field: two blocks give 16384 whatever
        // the frame says.
        info.size = blocks * kBlockSize;
        info.deleted = frame.state == FrameState::DeletedFirst;
        info.icon_frames = static_cast<std::uint8_t>(icon_frame_count(block));
        info.size_field = read_u32le(image, frame_offset(i) + kSizeOffset);
        // Needs `deleted`, `size` and `size_field` filled in above. A chain of two blocks with a
        // stored 32768 is warned of, unless the save is deleted.
        if (!info.deleted && !info.size_field_agrees()) {
            summary.size_warnings.push_back(fmt::format(
                "save {} has {} block(s) in its chain but its size field says {}; run check",
                text::visible(info.name), info.blocks, info.size_field));
        }
    }

    for (std::size_t i = 0; i < kSlotCount; ++i) {
        FrameState state = frames[i].state;
        if (state == FrameState::Free) {
            // Slots of a deleted save are not counted here as long as its chain reaches them, and
            // neither are frames in an unknown state.
            ++summary.free_slots;
        } else if (is_link_state(state) && !linked[i]) {
            summary.warnings.push_back(
                fmt::format("slot {}: orphaned link treated as free", i + 1));
            ++summary.free_slots;
        }
    }
    return summary;
}

}  // namespace quorvix::ps1
