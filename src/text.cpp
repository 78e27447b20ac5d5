#include "text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace quorvix::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What a lead byte announces: the sequence's length (0 for a byte that
// cannot start one), the bits it contributes, and the range allowed for the
// second byte, which refuses overlong forms, surrogates and values above
// U+10FFFF. An ASCII byte is a sequence of one.
struct Lead {
    std::size_t len = 0;
    char32_t bits = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
};

Lead lead_of(std::uint8_t b0) {
    if (b0 < 0x80) return {1, b0};
    if (b0 >= 0xC2 && b0 <= 0xDF) return {2, b0 & 0x1Fu};
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        return {3, b0 & 0x0Fu, static_cast<std::uint8_t>(b0 == 0xE0 ? 0xA0 : 0x80),
                static_cast<std::uint8_t>(b0 == 0xED ? 0x9F : 0xBF)};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        return {4, b0 & 0x07u, static_cast<std::uint8_t>(b0 == 0xF0 ? 0x90 : 0x80),
                static_cast<std::uint8_t>(b0 == 0xF4 ? 0x8F : 0xBF)};
    }
    return {};
}

// How many bytes from s[pos] on, at most `len`, continue the sequence that
// `lead` starts, adding their bits to `cp`.
std::size_t continuation(std::string_view s, std::size_t pos, const Lead& lead, char32_t& cp) {
    std::uint8_t lower = lead.lower;
    std::uint8_t upper = lead.upper;
    std::size_t n = 1;
    for (; n < lead.len && pos + n < s.size(); ++n) {
        const auto b = static_cast<std::uint8_t>(s[pos + n]);
        if (b < lower || b > upper) break;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return n;
}

// One character's worth of UTF-8 at s[pos]: a whole, valid sequence with its
// scalar value, or the maximal ill-formed part there (the lead byte and the
// continuation bytes that could still have begun a valid sequence, so a
// truncated "E3 81" is one part, "C0 AF" two), which stands for U+FFFD.
struct Step {
    std::size_t len = 0;
    char32_t cp = kReplacement;
    bool valid = false;
};

Step step_at(std::string_view s, std::size_t pos) {
    const Lead lead = lead_of(static_cast<std::uint8_t>(s[pos]));
    if (lead.len == 0) return {1};
    char32_t cp = lead.bits;
    const std::size_t n = continuation(s, pos, lead, cp);
    if (n != lead.len) return {n};
    return {n, cp, true};
}

// Length of the well-formed UTF-8 sequence that starts at s[pos] (1..4), with
// its scalar value in `cp`; 0 when the bytes there are not a whole, valid
// sequence.
std::size_t scalar_at(std::string_view s, std::size_t pos, char32_t& cp) {
    const Step step = step_at(s, pos);
    if (!step.valid) return 0;
    cp = step.cp;
    return step.len;
}

constexpr char32_t kControlPictures = 0x2400;  // U+2400 + code for U+0000..U+001F
constexpr char32_t kDeletePicture = 0x2421;
constexpr char32_t kNewlinePicture = 0x2424;

constexpr bool is_scalar_value(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Writes the UTF-8 form of scalar value `cp` at `out`; returns the end.
char* encode(char* out, char32_t cp) {
    const auto put = [&out](char32_t v) {
        *out++ = static_cast<char>(static_cast<std::uint8_t>(v));
    };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | (cp >> 6));
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | (cp >> 12));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | (cp >> 18));
        put(0x80 | ((cp >> 12) & 0x3F));
        put(0x80 | ((cp >> 6) & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return out;
}

bool is_bidi_control(char32_t cp) {
    return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string visible(std::string_view utf8) {
    // Printable ASCII, the common case, is shown as it is.
    if (std::ranges::all_of(utf8, [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    std::size_t kept = 0;  // start of the run of characters shown as they are
    const auto replace = [&](std::size_t len, char32_t picture) {
        out.append(utf8, kept, pos - kept);
        append_utf8(out, picture);
        pos += len;
        kept = pos;
    };
    while (pos < utf8.size()) {
        const Step step = step_at(utf8, pos);
        const char32_t cp = step.cp;  // U+FFFD for an ill-formed part
        if (cp == '\r' && pos + 1 < utf8.size() && utf8[pos + 1] == '\n') {
            replace(2, kNewlinePicture);  // a terminal moves one column for the pair
        } else if (cp < 0x20) {
            replace(step.len, kControlPictures + cp);
        } else if (cp == 0x7F) {
            replace(step.len, kDeletePicture);
        } else if (!step.valid || (cp >= 0x80 && cp <= 0x9F) || is_bidi_control(cp)) {
            replace(step.len, kReplacement);
        } else {
            pos += step.len;
        }
    }
    out.append(utf8, kept, pos - kept);
    return out;
}

std::size_t sequence_length(std::string_view s, std::size_t pos) {
    const Step step = step_at(s, pos);
    return step.valid ? step.len : 0;
}

char32_t next_scalar(std::string_view s, std::size_t& pos) {
    const Step step = step_at(s, pos);
    pos += step.len;
    return step.cp;
}

std::string repair_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const Step step = step_at(bytes, pos);
        if (step.valid) {
            out.append(bytes, pos, step.len);
        } else {
            append_utf8(out, kReplacement);
        }
        pos += step.len;
    }
    return out;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = 0;
        const std::size_t len = scalar_at(s, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

bool is_valid_utf8_prefix(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = 0;
        const std::size_t len = scalar_at(s, pos, cp);
        if (len == 0) {
            // Only the last sequence may be cut short, by the end of `s`.
            const Lead lead = lead_of(static_cast<std::uint8_t>(s[pos]));
            return lead.len != 0 && continuation(s, pos, lead, cp) == s.size() - pos;
        }
        pos += len;
    }
    return true;
}

bool is_white_space(char32_t c) {
    // Most text is neither below U+0086 nor near the spaces above it: two
    // comparisons decide.
    if (c <= 0x85) return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85;
    if (c > 0x3000) return false;
    return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        char32_t cp = 0;
        const std::size_t len = scalar_at(utf8, begin, cp);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        // The last character is the one sequence of 1..4 bytes that ends
        // exactly at `end`; only one length can fit, as a lead byte fixes it.
        std::size_t len = 0;
        char32_t cp = 0;
        for (std::size_t n = 1; n <= 4 && n <= end - begin; ++n) {
            char32_t c = 0;
            if (scalar_at(utf8.substr(0, end), end - n, c) == n) {
                len = n;
                cp = c;
                break;
            }
        }
        if (len == 0 || !is_white_space(cp)) break;
        end -= len;
    }
    return utf8.substr(begin, end - begin);
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
    // Three rows of the table: d[i][j] is the distance of a's first i bytes
    // from b's first j.
    std::vector<std::size_t> before(b.size() + 1);
    std::vector<std::size_t> last(b.size() + 1);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

std::size_t columns_of(char32_t cp) {
    // The characters of most titles, answered without the look-up: printable
    // ASCII, hiragana, katakana, the CJK ideographs and the fullwidth and
    // half-width forms. A test holds these ranges to utf8proc's answers.
    if (cp >= 0x20 && cp < 0x7F) return 1;
    if ((cp >= 0x3041 && cp <= 0x3096) || (cp >= 0x309B && cp <= 0x30FF) ||
        (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xFF01 && cp <= 0xFF60)) {
        return 2;
    }
    if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;
    return static_cast<std::size_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp)));
}

bool is_shown_as_is(char32_t cp) {
    if (cp < 0xA0) return cp >= 0x20 && cp < 0x7F;
    return !is_bidi_control(cp);
}

void Utf8Writer::append_other(char32_t cp) {
    if (!is_scalar_value(cp)) cp = kReplacement;
    const bool trimmed = trim_ && (cp == 0 || is_white_space(cp));
    if (trimmed && all_.end == start_) return;
    all_.end = encode(all_.end, cp);
    all_.columns += columns_of(cp);
    all_.as_is = all_.as_is && is_shown_as_is(cp);
    if (!trimmed) kept_ = all_;
}

void append_utf8(std::string& out, char32_t cp) {
    if (!is_scalar_value(cp)) cp = kReplacement;
    std::array<char, 4> bytes{};
    out.append(bytes.data(), encode(bytes.data(), cp));
}

}  // namespace quorvix::text
