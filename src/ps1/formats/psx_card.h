#pragma once

// A PSX card (.psx, 131328 bytes): a 256-byte header starting with "PSV",
// then the raw card at 0x100. Read, never written.

#include <cstddef>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kPsxCardHeaderSize = 256;
inline constexpr std::size_t kPsxCardFileSize = kPsxCardHeaderSize + kCardSize;  // 131328

// The row: read only.
extern const CardFileFormat kPsxCardFormat;

}  // namespace quorvix::ps1
