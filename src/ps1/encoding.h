#pragma once

// Text decoders of the WHATWG Encoding Standard with error mode replacement:
// every malformed sequence becomes one U+FFFD and decoding goes on. Each
// takes the raw bytes (no byte-order mark handling; the caller sniffs and
// drops it) and gives well-formed UTF-8, either as a string or written into
// a text::Utf8Writer, which measures it on the way.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "text.h"

namespace quorvix::ps1 {

// The most bytes any decoder here writes for `size` bytes of input: three
// for each byte (a replacement character), and one more replacement for a
// sequence the input cuts short.
constexpr std::size_t max_decoded_size(std::size_t size) { return 3 * size + 3; }

// Shift_JIS: ASCII and 0x80 as themselves, 0xA1..0xDF as half-width
// katakana, two-byte sequences through the jis0208 index, pointers
// 8836..10715 (lead bytes 0xF0..0xF9) to the private use area U+E000.
void decode_shift_jis(std::span<const std::uint8_t> bytes, text::Utf8Writer& out);
[[nodiscard]] std::string decode_shift_jis(std::span<const std::uint8_t> bytes);

// UTF-8: each maximal subpart of an ill-formed sequence gives one U+FFFD.
void decode_utf8(std::span<const std::uint8_t> bytes, text::Utf8Writer& out);
[[nodiscard]] std::string decode_utf8(std::span<const std::uint8_t> bytes);

// UTF-16 little- and big-endian: an unpaired surrogate and a lone trailing
// byte each give one U+FFFD.
void decode_utf16le(std::span<const std::uint8_t> bytes, text::Utf8Writer& out);
void decode_utf16be(std::span<const std::uint8_t> bytes, text::Utf8Writer& out);
[[nodiscard]] std::string decode_utf16le(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string decode_utf16be(std::span<const std::uint8_t> bytes);

}  // namespace quorvix::ps1
