#pragma once

// A raw save: the blocks alone, "SC" or "sc" at 0; length n x 8192 (n
// 1..15); no name inside.

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

// The length and the title frame's magic.
[[nodiscard]] bool is_raw_save(ByteView content);

// Reads what is_raw_save accepted and fails on anything else.
[[nodiscard]] Result<ReadSave> read_raw_save(ByteView content);

[[nodiscard]] Bytes to_raw_save(const SingleSave& save);

// The row: read, and written by export without a name.
extern const CardFileFormat kRawSaveFormat;

}  // namespace quorvix::ps1
