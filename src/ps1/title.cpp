#include "ps1/title.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "ps1/encoding.h"
#include "text.h"

namespace quorvix::ps1 {
namespace {

constexpr std::size_t kTitleSize = 64;

// A zero byte at an even offset ends the title; a zero at an odd offset is
// the high or low half of a UTF-16 unit, or just data, and stays.
std::span<const std::uint8_t> title_field(std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min(bytes.size(), kTitleSize);
    for (std::size_t i = 0; i < n; i += 2) {
        if (bytes[i] == 0) return bytes.first(i);
    }
    return bytes.first(n);
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// The byte-order mark chooses the decoder and is dropped; without one the
// title is Shift_JIS.
std::string decode_sniffed(std::span<const std::uint8_t> title) {
    if (starts_with(title, {0xEF, 0xBB, 0xBF})) return decode_utf8(title.subspan(3));
    if (starts_with(title, {0xFF, 0xFE})) return decode_utf16le(title.subspan(2));
    if (starts_with(title, {0xFE, 0xFF})) return decode_utf16be(title.subspan(2));
    return decode_shift_jis(title);
}

// Strips U+0000 and White_Space characters from both ends. The decoders
// return well-formed UTF-8, and U+0000 is its own single byte.
std::string_view trim_title(std::string_view s) {
    for (;;) {
        const std::size_t before = s.size();
        s = text::trim_white_space(s);
        while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
        while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
        if (s.size() == before) return s;
    }
}

}  // namespace

std::optional<std::string> decode_title(std::span<const std::uint8_t> bytes) {
    const std::string decoded = decode_sniffed(title_field(bytes));
    const std::string_view trimmed = trim_title(decoded);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace quorvix::ps1
