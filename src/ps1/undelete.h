#pragma once

// Bringing a deleted save back, in memory. A console or another tool deletes
// a save by flipping its state bytes (0x51, 0x52, 0x53 to 0xA1, 0xA2, 0xA3)
// and leaves its data; undeleting flips them back and fixes the frames'
// checksums, and changes nothing else. It refuses unless the save's chain is
// intact (deleted middle frames leading to a deleted last frame within 15
// links), none of its blocks belongs to an active save, and no active save
// has its name.

#include <string_view>

#include "error.h"
#include "ps1/card.h"
#include "ps1/delete.h"

namespace quorvix::ps1 {

// The save's name, its slots in chain order and its block count, as for a
// deletion.
using UndeleteReport = DeleteReport;
using UndeleteResult = DeleteResult;

// Restores the deleted save `target` names: a slot number (as for delete),
// else the name of a deleted save matched byte for byte, lowest slot first.
// The input is not modified.
[[nodiscard]] Result<UndeleteResult> undelete_save(ByteView image, std::string_view target);

}  // namespace quorvix::ps1
