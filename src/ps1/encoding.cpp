#include "ps1/encoding.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "text.h"

namespace quorvix::ps1 {
namespace {

#include "ps1/jis0208_index.inc"

constexpr char32_t kReplacement = 0xFFFD;

// Pointers 8836..10715 are the Windows end-user-defined characters; they map
// straight onto the private use area instead of going through the index.
constexpr unsigned kEudcFirst = 8836;
constexpr unsigned kEudcLast = 10715;
constexpr char32_t kEudcBase = 0xE000;

// The index code point for `pointer`, or 0 when the index has none.
char32_t jis0208_code_point(unsigned pointer) {
    if (pointer >= std::size(kJis0208Index)) return 0;
    return kJis0208Index[pointer];
}

constexpr bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

std::string decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    std::optional<std::uint8_t> leading_byte;
    std::optional<char32_t> leading_surrogate;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t byte = bytes[i++];
        if (!leading_byte) {
            leading_byte = byte;
            continue;
        }
        const char32_t unit = big_endian ? (char32_t{*leading_byte} << 8) | byte
                                         : (char32_t{byte} << 8) | *leading_byte;
        leading_byte.reset();
        if (leading_surrogate) {
            const char32_t lead = *leading_surrogate;
            leading_surrogate.reset();
            if (in_range(unit, 0xDC00, 0xDFFF)) {
                text::append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The unit after an unpaired leading surrogate is not consumed:
            // its two bytes go back to the input and are decoded afresh.
            i -= 2;
            text::append_utf8(out, kReplacement);
            continue;
        }
        if (in_range(unit, 0xD800, 0xDBFF)) {
            leading_surrogate = unit;
        } else if (in_range(unit, 0xDC00, 0xDFFF)) {
            text::append_utf8(out, kReplacement);
        } else {
            text::append_utf8(out, unit);
        }
    }
    // A lone byte, a leading surrogate, or both at once: one error.
    if (leading_byte || leading_surrogate) text::append_utf8(out, kReplacement);
    return out;
}

}  // namespace

std::string decode_shift_jis(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    std::uint8_t leading = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t byte = bytes[i++];
        if (leading != 0) {
            const unsigned lead = leading;
            leading = 0;
            if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFC)) {
                const unsigned offset = byte < 0x7F ? 0x40 : 0x41;
                const unsigned lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
                const unsigned pointer = (lead - lead_offset) * 188 + byte - offset;
                if (in_range(pointer, kEudcFirst, kEudcLast)) {
                    text::append_utf8(out, kEudcBase + (pointer - kEudcFirst));
                    continue;
                }
                if (const char32_t cp = jis0208_code_point(pointer); cp != 0) {
                    text::append_utf8(out, cp);
                    continue;
                }
            }
            // An ASCII byte that cannot be a trail is decoded again on its own.
            if (byte < 0x80) --i;
            text::append_utf8(out, kReplacement);
            continue;
        }
        if (byte <= 0x80) {
            // ASCII, and 0x80 as U+0080.
            text::append_utf8(out, byte);
        } else if (in_range(byte, 0xA1, 0xDF)) {
            text::append_utf8(out, 0xFF61 - 0xA1 + char32_t{byte});
        } else if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) {
            leading = byte;
        } else {
            text::append_utf8(out, kReplacement);
        }
    }
    if (leading != 0) text::append_utf8(out, kReplacement);
    return out;
}

std::string decode_utf8(std::span<const std::uint8_t> bytes) {
    return text::repair_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string decode_utf16le(std::span<const std::uint8_t> bytes) {
    return decode_utf16(bytes, false);
}

std::string decode_utf16be(std::span<const std::uint8_t> bytes) {
    return decode_utf16(bytes, true);
}

}  // namespace quorvix::ps1
