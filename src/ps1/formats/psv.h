#pragma once

// A PSV save (.psv), a PS3 export: a 0x84-byte signed header, then the
// blocks; 00 56 53 50 at 0, 1 (a PS1 save) at 0x3C; length 0x84 + n x 8192
// (n 1..15). The header, 32-bit little-endian words:
//   0x08  20-byte seed           0x1C  20-byte signature (formats/signing.h)
//   0x38  0x14                   0x3C  1
//   0x40  data length            0x44  0x84 (where the data starts)
//   0x48  0x200                  0x5C  data length (older writers: 0x2000)
//   0x60  03 90 00 00            0x64  the save name, 20 bytes, NUL-padded

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "ps1/card.h"
#include "ps1/formats/format.h"
#include "ps1/formats/signing.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kPsvHeaderSize = 0x84;
inline constexpr SignatureLayout kPsvSignatureLayout{0x08, 0x1C};
inline constexpr std::size_t kPsvLengthOffset = 0x40;
inline constexpr std::size_t kPsvSecondLengthOffset = 0x5C;
inline constexpr std::uint32_t kPsvOldSecondLength = 0x2000;  // older writers' 0x5C

// The length, the magic and the PS1 type.
[[nodiscard]] bool is_psv_save(ByteView content);

// Reads what is_psv_save accepted and fails on anything else; a PSV whose
// signature does not verify is read with a warning.
[[nodiscard]] Result<ReadSave> read_psv_save(ByteView content);

[[nodiscard]] Result<Bytes> to_psv_save(const SingleSave& save);  // signed, seed 00 01 .. 13

// The name the PS3 gives a save's PSV file, and accepts it under only: the
// first 12 characters of the save name, then each further character as two
// upper-case hex digits, then ".PSV".
[[nodiscard]] std::string psv_file_name(std::string_view save_name);

// The row: read (with a warning when the signature does not match), written
// by export under the PS3's own name, checked (the signature and the data
// lengths).
extern const CardFileFormat kPsvFormat;

}  // namespace quorvix::ps1
