#pragma once

// A raw memory-card image (.srm, .mcd, .mcr): the card itself, 131072 bytes
// starting with "MC" (ps1/card.h).

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

bool is_raw(ByteView content);
Result<CardView> unwrap_raw(ByteView content);
Result<Bytes> as_raw(ByteView card);

}  // namespace quorvix::ps1
