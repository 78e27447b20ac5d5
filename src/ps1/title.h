#pragma once

// Save titles: the 64-byte field at the head of a save's first data block.
// Normally Shift_JIS ended by a zero byte at an even offset; a byte-order mark
// selects UTF-8, UTF-16LE or UTF-16BE instead.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvix::ps1 {

// The title as UTF-8 text, or nothing when it is empty after trimming zero
// characters and Unicode white space from both ends. Never fails: malformed
// bytes decode to U+FFFD.
[[nodiscard]] std::optional<std::string> decode_title(std::span<const std::uint8_t> bytes);

}  // namespace quorvix::ps1
