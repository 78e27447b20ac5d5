#include "ps1/encoding.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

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

// A two-byte sequence's pointer is the sum of a part from its lead byte
// (0x81..0x9F, 0xE0..0xFC) and a part from its trail byte (0x40..0x7E,
// 0x80..0xFC); other bytes have no part.
constexpr unsigned kNotLead = 0xFFFF;
constexpr unsigned kNotTrail = 0xFF;
constexpr std::array<std::uint16_t, 256> lead_parts() {
    std::array<std::uint16_t, 256> part{};
    for (unsigned b = 0; b != 256; ++b) {
        const bool lead = in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC);
        const unsigned offset = b < 0xA0 ? 0x81 : 0xC1;
        part[b] = static_cast<std::uint16_t>(lead ? (b - offset) * 188 : kNotLead);
    }
    return part;
}
constexpr std::array<std::uint16_t, 256> kLeadPart = lead_parts();
constexpr std::array<std::uint8_t, 256> trail_parts() {
    std::array<std::uint8_t, 256> part{};
    for (unsigned b = 0; b != 256; ++b) {
        const bool trail = in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFC);
        const unsigned offset = b < 0x7F ? 0x40 : 0x41;
        part[b] = static_cast<std::uint8_t>(trail ? b - offset : kNotTrail);
    }
    return part;
}
constexpr std::array<std::uint8_t, 256> kTrailPart = trail_parts();

void decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian, text::Utf8Writer& out) {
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
                out.append(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            // The unit after an unpaired leading surrogate is not consumed:
            // its two bytes go back to the input and are decoded afresh.
            i -= 2;
            out.append(kReplacement);
            continue;
        }
        if (in_range(unit, 0xD800, 0xDBFF)) {
            leading_surrogate = unit;
        } else if (in_range(unit, 0xDC00, 0xDFFF)) {
            out.append(kReplacement);
        } else {
            out.append(unit);
        }
    }
    // A lone byte, a leading surrogate, or both at once: one error.
    if (leading_byte || leading_surrogate) out.append(kReplacement);
}

// The text `decode` writes for `bytes`, as a string.
template <void (*decode)(std::span<const std::uint8_t>, text::Utf8Writer&)>
std::string decoded(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.resize_and_overwrite(max_decoded_size(bytes.size()), [&](char* buffer, std::size_t) {
        text::Utf8Writer writer(buffer, false);
        decode(bytes, writer);
        return writer.size();
    });
    return out;
}

}  // namespace

void decode_shift_jis(std::span<const std::uint8_t> bytes, text::Utf8Writer& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned byte = bytes[i];
        char32_t cp = kReplacement;
        std::size_t length = 1;
        if (byte <= 0x80) {
            cp = byte;  // ASCII, and 0x80 as U+0080
        } else if (const unsigned lead = kLeadPart[byte]; lead != kNotLead) {
            // A lead byte; one the end of the input cuts short is an error.
            if (i + 1 < bytes.size()) {
                const unsigned trail = bytes[i + 1];
                if (const unsigned part = kTrailPart[trail]; part != kNotTrail) {
                    const unsigned pointer = lead + part;
                    if (in_range(pointer, kEudcFirst, kEudcLast)) {
                        cp = kEudcBase + (pointer - kEudcFirst);
                    } else if (const char32_t mapped = jis0208_code_point(pointer); mapped != 0) {
                        cp = mapped;
                    }
                }
                // An ASCII byte that cannot be a trail is decoded again on
                // its own; any other trail is part of the error or of the
                // character.
                if (cp != kReplacement || trail >= 0x80) length = 2;
            }
        } else if (in_range(byte, 0xA1, 0xDF)) {
            cp = 0xFF61 - 0xA1 + byte;
        }
        out.append(cp);
        i += length;
    }
}

void decode_utf8(std::span<const std::uint8_t> bytes, text::Utf8Writer& out) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t pos = 0;
    while (pos < text.size()) out.append(text::next_scalar(text, pos));
}

void decode_utf16le(std::span<const std::uint8_t> bytes, text::Utf8Writer& out) {
    decode_utf16(bytes, false, out);
}

void decode_utf16be(std::span<const std::uint8_t> bytes, text::Utf8Writer& out) {
    decode_utf16(bytes, true, out);
}

std::string decode_shift_jis(std::span<const std::uint8_t> bytes) {
    return decoded<decode_shift_jis>(bytes);
}

std::string decode_utf8(std::span<const std::uint8_t> bytes) { return decoded<decode_utf8>(bytes); }

std::string decode_utf16le(std::span<const std::uint8_t> bytes) {
    return decoded<decode_utf16le>(bytes);
}

std::string decode_utf16be(std::span<const std::uint8_t> bytes) {
    return decoded<decode_utf16be>(bytes);
}

}  // namespace quorvix::ps1
