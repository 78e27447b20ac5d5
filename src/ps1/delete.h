#pragma once

// Removing one save from a raw card image, in memory. The save is chosen by
// a slot number (1..15) or by its save name; its directory frames become
// free frames and its data blocks are zeroed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/target.h"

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

// Removes the save `target` names (a slot number, else a save name matched
// byte for byte as typed, lowest slot first). Deleted saves can be removed
// too. The input is not modified.
[[nodiscard]] Result<DeleteResult> delete_save(ByteView image, std::string_view target);

}  // namespace quorvix::ps1
