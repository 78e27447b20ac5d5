#pragma once

// The program's bytes: a buffer it owns (a card, a save, a file's content,
// an answer of a device) and a view of bytes that someone else owns.

#include <cstdint>
#include <span>
#include <vector>

namespace quorvix {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

}  // namespace quorvix
