#include "ps1/facts.h"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "ps1/icon.h"
#include "ps1/title.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

std::string region_display(const std::string& prefix) {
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

CardSummary summarize(ByteView image, const Frames& read) {
    const std::vector<DirFrame>& frames = read.frames;
    CardSummary summary;
    summary.warnings = read.warnings;
    summary.saves.reserve(kSlotCount);

    std::array<bool, kSlotCount> linked{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const DirFrame& frame = frames[i];
        if (!starts_save(frame.state)) continue;
        std::size_t blocks = 0;
        walk_links(frames, i, [&](std::size_t k) {
            linked[k] = true;
            ++blocks;
        });

        SlotInfo& info = summary.saves.emplace_back();
        info.name = frame.save_name();
        if (std::optional<Title> title =
                read_title(image.subspan(block_offset(i) + kTitleOffset, kTitleSize))) {
            info.title = std::move(title->text);
            info.title_columns = title->columns;
        } else {
            // The name is printable ASCII, one column a byte.
            info.title = info.name;
            info.title_columns = info.name.size();
        }
        info.region = region_display(frame.region);
        info.slot_index = i;
        info.blocks = blocks;
        info.size = blocks * kBlockSize;
        info.deleted = frame.state == FrameState::DeletedFirst;
    }

    for (std::size_t i = 0; i < kSlotCount; ++i) {
        FrameState state = frames[i].state;
        if (state == FrameState::Free) {
            ++summary.free_slots;
        } else if (is_link_state(state) && !linked[i]) {
            summary.warnings.push_back(
                fmt::format("slot {}: orphaned link treated as free", i + 1));
            ++summary.free_slots;
        }
    }
    return summary;
}

Result<CardFacts> card_facts(ByteView image) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    CardSummary summary = summarize(image, *read);

    CardFacts out;
    out.warnings = std::move(summary.warnings);
    out.free_slots = summary.free_slots;
    out.saves.reserve(summary.saves.size());
    for (SlotInfo& info : summary.saves) {
        const std::size_t i = info.slot_index;
        const DirFrame& frame = read->frames[i];
        ByteView block = image.subspan(block_offset(i), kBlockSize);
        // A save without a title shows its name in its place: a title that
        // differs from the name was decoded, and only one that reads as the
        // name is decoded again to tell the two apart.
        std::optional<std::string> title =
            info.title != info.name ? std::optional(info.title)
                                    : decode_title(block.subspan(kTitleOffset, kTitleSize));
        SaveFacts facts{.info = std::move(info),
                        .chain = find_links(read->frames, i),
                        .region_code = frame.region,
                        .product_code = frame.product_code,
                        .identifier = frame.identifier,
                        .title = std::move(title),
                        .icon_frames = icon_frame_count(block),
                        .size_field = read_u32le(image, frame_offset(i) + kSizeOffset)};
        if (!facts.info.deleted && !facts.size_field_agrees()) {
            out.warnings.push_back(fmt::format(
                "save {} has {} block(s) in its chain but its size field says {}; run check",
                text::visible(facts.info.name), facts.info.blocks, facts.size_field));
        }
        out.saves.push_back(std::move(facts));
    }
    return out;
}

}  // namespace quorvix::ps1
