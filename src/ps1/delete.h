#pragma once

// Removing one save from a raw card image, in memory. The save is chosen by
// a slot number (1..15) or by its save name; its directory frames become
// free frames and its data blocks are zeroed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

struct DeleteReport {
    std::string name;                // the removed save's name, from its first frame
    std::vector<std::size_t> slots;  // 0-based, chain order
    std::size_t blocks = 0;

    bool operator==(const DeleteReport&) const = default;
};

struct DeleteResult {
    Bytes image;
    DeleteReport report;
};

// The slot number a delete target denotes, or nothing when the target is a
// save name: after trimming Unicode white space, an optional "+" and one or
// more ASCII digits whose value fits in 64 bits. The value is not range
// checked here.
[[nodiscard]] std::optional<std::uint64_t> parse_slot_number(std::string_view target);

// The 0-based slot of the save `target` names among a card's directory
// frames: a slot number (parse_slot_number) whose frame starts a save, else
// the lowest slot starting a save whose name equals the target byte for byte
// as typed. Deleted saves count. Fails with "no save at slot '{}': slots run
// 1..=15", "no save starts at slot {}" or "save '{}' not found on card".
[[nodiscard]] Result<std::size_t> find_save(const std::vector<DirFrame>& frames,
                                            std::string_view target);

// Removes the save `target` names (a slot number, else a save name matched
// byte for byte as typed, lowest slot first). Deleted saves can be removed
// too. The input is not modified.
[[nodiscard]] Result<DeleteResult> delete_save(ByteView image, std::string_view target);

}  // namespace quorvix::ps1
