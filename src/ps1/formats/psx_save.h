#pragma once

// A PSX save (.psx, .mcb, .mcx, .pda): a 54-byte header (Action Replay,
// GameShark, Xploder, Caetla, Smart Link, Datel): the name at 0x00 (21 bytes
// with its NUL), an ASCII title at 0x15 (33 bytes with its NUL), then the
// blocks with "SC" at 0x36; length 54 + n x 8192 (n 1..15).

#include <cstddef>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kPsxHeaderSize = 54;

// The length and the title frame's magic.
[[nodiscard]] bool is_psx_save(ByteView content);

// Reads what is_psx_save accepted and fails on anything else.
[[nodiscard]] Result<ReadSave> read_psx_save(ByteView content);

[[nodiscard]] Bytes to_psx_save(const SingleSave& save);

// The row: read, and written by export.
extern const CardFileFormat kPsxSaveFormat;

}  // namespace quorvix::ps1
