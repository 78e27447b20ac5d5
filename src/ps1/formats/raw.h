#pragma once

// A raw memory-card image (.srm, .mcd, .mcr): the card itself, 131072 bytes
// starting with "MC" (ps1/card.h).

#include "ps1/formats/format.h"

namespace quorvix::ps1 {

// The row: read, written and written back as the card alone.
extern const CardFileFormat kRawFormat;

}  // namespace quorvix::ps1
