#include "ps1/delete.h"

#include <fmt/format.h>

#include "text.h"

namespace quorvix::ps1 {

std::optional<std::uint64_t> parse_slot_number(std::string_view target) {
    return text::parse_decimal(text::trim_white_space(target));
}

Result<std::size_t> find_save(const std::vector<DirFrame>& frames, std::string_view target) {
    if (std::optional<std::uint64_t> slot = parse_slot_number(target)) {
        if (*slot == 0 || *slot > kSlotCount) {
            return fail(fmt::format("no save at slot '{}': slots run 1..={}", text::visible(target),
                                    kSlotCount));
        }
        const auto k = static_cast<std::size_t>(*slot - 1);
        if (k >= frames.size() || !starts_save(frames[k].state))
            return fail(fmt::format("no save starts at slot {}", *slot));
        return k;
    }
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (starts_save(frames[k].state) && frames[k].save_name() == target) return k;
    }
    return fail(fmt::format("save '{}' not found on card", text::visible(target)));
}

Result<DeleteResult> delete_save(ByteView image, std::string_view target) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::vector<DirFrame>& frames = read->frames;
    Result<std::size_t> start = find_save(frames, target);
    if (!start) return std::unexpected(std::move(start).error());

    DeleteResult out;
    out.report.slots = find_links(frames, *start);
    out.report.name = frames[*start].save_name();
    out.report.blocks = out.report.slots.size();
    out.image.assign(image.begin(), image.end());
    format_slots(out.image, out.report.slots);
    return out;
}

}  // namespace quorvix::ps1
