#pragma once

// Save titles: the 64-byte field at the head of a save's first data block.
// Normally Shift_JIS ended by a zero byte at an even offset; a byte-order mark
// selects UTF-8, UTF-16LE or UTF-16BE instead.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvix::ps1 {

// A title as decoded, measured as it was decoded so that showing it needs no
// second walk over it.
struct Title {
    std::string text;  // well-formed UTF-8
    // Its width in terminal columns when text::visible() keeps it as it is;
    // nothing when controls in it are to be replaced first.
    std::optional<std::size_t> columns;
};

// The title, or nothing when it is empty after trimming zero characters and
// Unicode white space from both ends. Never fails: malformed bytes decode to
// U+FFFD.
[[nodiscard]] std::optional<Title> read_title(std::span<const std::uint8_t> bytes);

// read_title's text alone.
[[nodiscard]] std::optional<std::string> decode_title(std::span<const std::uint8_t> bytes);

}  // namespace quorvix::ps1
