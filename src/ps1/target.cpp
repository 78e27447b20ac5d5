#include "ps1/target.h"

#include <fmt/format.h>

#include "text.h"

namespace quorvix::ps1 {

std::optional<std::uint64_t> parse_slot_number(std::string_view target) {
    return text::parse_decimal(text::trim_white_space(target));
}

Result<std::size_t> find_target(const std::vector<DirFrame>& frames, std::string_view target) {
    if (std::optional<std::uint64_t> slot = parse_slot_number(target)) {
        if (*slot == 0 || *slot > frames.size()) {
            return fail(fmt::format("no save at slot '{}': slots run 1..={}", text::visible(target),
                                    kSlotCount));
        }
        const auto k = static_cast<std::size_t>(*slot - 1);
        if (!starts_save(frames[k].state))
            return fail(fmt::format("no save starts at slot {}", *slot));
        return k;
    }
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (starts_save(frames[k].state) && frames[k].save_name() == target) return k;
    }
    return fail(fmt::format("save '{}' not found on card", text::visible(target)));
}

}  // namespace quorvix::ps1
