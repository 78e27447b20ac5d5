#pragma once

// Connectix VGS (131136 bytes): a 64-byte header starting with "VgsM", then
// the raw card at 0x40. As written, the header starts
//   56 67 73 4D  01 00 00 00  01 00 00 00  01 00 00 00  00 02 00 00
// and the rest of it is zero; readers check only the magic and the length.

#include <cstddef>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kVgsHeaderSize = 64;
inline constexpr std::size_t kVgsFileSize = kVgsHeaderSize + kCardSize;  // 131136

// The VGS file of a raw card. Fails unless `card` is 131072 bytes.
[[nodiscard]] Result<Bytes> to_vgs(ByteView card);

// The row: read, written and written back with its header kept.
extern const CardFileFormat kVgsFormat;

}  // namespace quorvix::ps1
