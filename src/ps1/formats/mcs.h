#pragma once

// An MCS save (.mcs): the save's first directory frame (state 0x51), then
// its blocks; length 128 + n x 8192 (n 1..15).

#include <cstddef>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kMcsHeaderSize = kFrameSize;

// The length and the first frame's state.
[[nodiscard]] bool is_mcs(ByteView content);

// Reads what is_mcs accepted and fails on anything else.
[[nodiscard]] Result<ReadSave> read_mcs(ByteView content);

[[nodiscard]] Bytes to_mcs(const SingleSave& save);

// The row: read, written by export, checked (the frame as stored).
extern const CardFileFormat kMcsFormat;

}  // namespace quorvix::ps1
