#pragma once

// Choosing one save of a card by what the user typed: a slot number (1..15,
// after trimming white space; "+3" and "003" are slot 3) or else a save name,
// matched byte for byte as typed, the lowest slot first. Deleted saves count
// like live ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/facts.h"

namespace quorvix::ps1 {

// The slot number a target denotes, or nothing when the target is a save
// name: after trimming Unicode white space, an optional "+" and one or more
// ASCII digits whose value fits in 64 bits. The value is not range checked
// here.
[[nodiscard]] std::optional<std::uint64_t> parse_slot_number(std::string_view target);

// The 0-based slot where the save `target` names starts. Fails with "no
// save at slot '{}': slots run 1..=15", "no save starts at slot {}" or
// "save '{}' not found on card".
[[nodiscard]] Result<std::size_t> find_target(const std::vector<DirFrame>& frames,
                                              std::string_view target);

// The save `target` names in the card's summary, as find_target names it
// among the card's frames, with the same refusals.
[[nodiscard]] Result<const SlotInfo*> find_save(const CardSummary& summary,
                                                std::string_view target);

}  // namespace quorvix::ps1
