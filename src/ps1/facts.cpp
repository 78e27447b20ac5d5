#include "ps1/facts.h"

#include <fmt/format.h>

#include "ps1/icon.h"
#include "ps1/title.h"
#include "text.h"

namespace quorvix::ps1 {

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
