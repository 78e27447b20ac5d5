// Fuzzes save deletion (delete_save) on the card of a compact input.
//
// Input: a mode byte, an argument byte, then the compact card. Mode 0 makes
// the target a slot number written in one of several ways, mode 1 the save
// name of one of the card's frames, mode 2 a text taken from the input.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "ps1/card.h"
#include "ps1/delete.h"
#include "ps1/facts.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

struct Expected {
    std::optional<std::size_t> start;
    std::string error;
};

Expected expected_outcome(const std::vector<DirFrame>& frames, std::string_view target) {
    if (std::optional<std::uint64_t> v = fuzz::reference_slot(target)) {
        if (*v == 0 || *v > kSlotCount) {
            return {std::nullopt,
                    fmt::format("no save at slot '{}': slots run 1..=15", text::visible(target))};
        }
        if (!starts_save(frames[*v - 1].state)) {
            return {std::nullopt, fmt::format("no save starts at slot {}", *v)};
        }
        return {static_cast<std::size_t>(*v - 1), {}};
    }
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (starts_save(frames[k].state) && frames[k].save_name() == target) return {k, {}};
    }
    return {std::nullopt, fmt::format("save '{}' not found on card", text::visible(target))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::TargetInput input = fuzz::read_target_input(data, size);
    const Bytes& card = input.card;
    const std::vector<DirFrame>& frames = input.frames;
    const std::string& target = input.target;

    QUORVIX_FUZZ_CHECK(parse_slot_number(target) == fuzz::reference_slot(target));
    const Expected expected = expected_outcome(frames, target);
    const Result<DeleteResult> result = delete_save(card, target);
    QUORVIX_FUZZ_CHECK(result.has_value() == expected.start.has_value());
    if (!result) {
        QUORVIX_FUZZ_CHECK(result.error().message() == expected.error);
        return 0;
    }

    const DeleteReport& report = result->report;
    const std::vector<std::size_t> chain = find_links(frames, *expected.start);
    QUORVIX_FUZZ_CHECK(report.slots == chain);
    QUORVIX_FUZZ_CHECK(report.blocks == chain.size());
    QUORVIX_FUZZ_CHECK(report.name == frames[*expected.start].save_name());

    // Only the removed save's frames and blocks change, and they are erased.
    const Bytes& image = result->image;
    QUORVIX_FUZZ_CHECK(image.size() == card.size());
    fuzz::SlotSet removed{};
    for (std::size_t slot : chain) removed[slot] = true;
    QUORVIX_FUZZ_CHECK(fuzz::same_outside(card, image, removed));
    for (std::size_t slot : chain) QUORVIX_FUZZ_CHECK(fuzz::is_formatted(image, slot));

    // The result parses, the removed slots count as free, and no slot that
    // was free before stops being free.
    const Result<CardSummary> before = parse_raw(card);
    const Result<CardSummary> after = parse_raw(image);
    QUORVIX_FUZZ_CHECK(before.has_value() && after.has_value());
    const auto removed_count = static_cast<std::size_t>(std::ranges::count(removed, true));
    QUORVIX_FUZZ_CHECK(after->free_slots >= before->free_slots + removed_count);
    for (const SlotInfo& info : after->saves) {
        QUORVIX_FUZZ_CHECK(!removed[info.slot_index]);
    }
    // A chain enters only link frames, so exactly one save goes.
    QUORVIX_FUZZ_CHECK(after->saves.size() + 1 == before->saves.size());
    return 0;
}
