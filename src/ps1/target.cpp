/*
 * Resolves what a user typed to one save, looked up either in the directory frames or in a parsed
 * card summary. Both public functions run the same template and differ only in the two lookups
 * they hand it, so order of precedence and wording of refusals stay the same for both. A lookup
 * answers with an empty optional when it finds nothing, and the template turns that into the
 * error.
 */
#include "ps1/target.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>

#include "text.h"

namespace quorvix::ps1 {

std::optional<std::uint64_t> parse_slot_number(std::string_view target) {
    return text::parse_decimal(text::trim_white_space(target));
}

namespace {

// The save `target` names among `slots` slots: `at(k)` is the save starting
// in 0-based slot k or nothing, `named(name)` the one of the lowest slot
// whose name is `name` or nothing.
template <class At, class Named>
auto find_in(std::size_t slots, std::string_view target, At at, Named named)
    -> Result<typename std::invoke_result_t<At, std::size_t>::value_type> {
    if (std::optional<std::uint64_t> slot = parse_slot_number(target)) {
        // Zero is refused before the subtraction below, which would wrap, and the bound is checked
        // in 64 bits before the value is narrowed.
        if (*slot == 0 || *slot > slots) {
            return fail(fmt::format("no save at slot '{}': slots run 1..={}", text::visible(target),
                                    kSlotCount));
        }
        auto found = at(static_cast<std::size_t>(*slot - 1));
        if (!found) return fail(fmt::format("no save starts at slot {}", *slot));
        return *found;
    }
    // Reached only when the text is no number, so a save named "7" has to be chosen by its slot.
    // The name is compared untrimmed.
    if (auto found = named(target)) return *found;
    return fail(fmt::format("save '{}' not found on card", text::visible(target)));
}

}  // namespace

Result<std::size_t> find_target(const std::vector<DirFrame>& frames, std::string_view target) {
    return find_in(
        frames.size(), target,
        [&frames](std::size_t k) {
            return starts_save(frames[k].state) ? std::optional(k) : std::nullopt;
        },
        [&frames](std::string_view name) -> std::optional<std::size_t> {
            for (std::size_t k = 0; k < frames.size(); ++k) {
                if (starts_save(frames[k].state) && frames[k].save_name() == name) return k;
            }
            return std::nullopt;
        });
}

Result<const SlotInfo*> find_save(const CardSummary& summary, std::string_view target) {
    const std::vector<SlotInfo>& saves = summary.saves;
    return find_in(
        kSlotCount, target,
        [&saves](std::size_t k) -> std::optional<const SlotInfo*> {
            // Searched by slot_index because a save's position in the list is not its slot. The
            // pointer handed out points into `summary.saves` and lasts no longer than that
            // vector's elements.
            const auto found = std::ranges::find(saves, k, &SlotInfo::slot_index);
            return found != saves.end() ? std::optional(&*found) : std::nullopt;
        },
        [&saves](std::string_view name) -> std::optional<const SlotInfo*> {
            // Takes the first match in list order, so the lowest slot wins only while `saves` is
            // in slot order.
            const auto found = std::ranges::find(saves, name, &SlotInfo::name);
            return found != saves.end() ? std::optional(&*found) : std::nullopt;
        });
}

}  // namespace quorvix::ps1
