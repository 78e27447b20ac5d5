// Fuzzes the UTF-8 helpers of text.h against a plain reading of the UTF-8
// well-formedness table.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "text.h"

namespace {

using namespace quorvix;

// Decodes with no shortcuts: value, then the rules on the value. Returns the
// sequence length, 0 when malformed.
std::size_t reference_scalar(std::string_view s, std::size_t pos, char32_t& cp) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[pos + i]); };
    std::size_t len = 0;
    if (b(0) < 0x80)
        len = 1;
    else if ((b(0) & 0xE0) == 0xC0)
        len = 2;
    else if ((b(0) & 0xF0) == 0xE0)
        len = 3;
    else if ((b(0) & 0xF8) == 0xF0)
        len = 4;
    else
        return 0;
    if (s.size() - pos < len) return 0;
    cp = len == 1 ? b(0) : len == 2 ? (b(0) & 0x1Fu) : len == 3 ? (b(0) & 0x0Fu) : (b(0) & 0x07u);
    for (std::size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i) & 0x3Fu);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool reference_valid(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t cp = 0;
        const std::size_t len = reference_scalar(s, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// A valid text followed by at most three bytes that some continuation
// bytes would make one more valid character.
bool reference_valid_prefix(std::string_view s) {
    static constexpr char kContinuations[] = {'\x80', '\x8F', '\x90', '\x9F', '\xA0', '\xBF'};
    for (std::size_t cut = 0; cut <= 3 && cut <= s.size(); ++cut) {
        if (!reference_valid(s.substr(0, s.size() - cut))) continue;
        const std::string tail(s.substr(s.size() - cut));
        if (cut == 0) return true;
        // Between them these continuations meet every lead's range for the
        // second byte; any of them does for the later ones.
        for (std::size_t missing = 1; missing + cut <= 4; ++missing) {
            std::size_t combinations = 1;
            for (std::size_t i = 0; i < missing; ++i) combinations *= std::size(kContinuations);
            for (std::size_t k = 0; k < combinations; ++k) {
                std::string whole = tail;
                for (std::size_t i = 0, rest = k; i < missing;
                     ++i, rest /= std::size(kContinuations))
                    whole.push_back(kContinuations[rest % std::size(kContinuations)]);
                if (reference_valid(whole)) return true;
            }
        }
    }
    return false;
}

// A decimal number, the plain way: an optional "+", then digits whose value,
// leading zeros dropped, is below 2^64.
std::optional<std::uint64_t> reference_decimal(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
    s.remove_prefix(std::min(s.find_first_not_of('0'), s.size() - 1));
    if (s.size() > 20) return {};
    unsigned __int128 value = 0;
    for (char c : s) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return {};
    return static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = text::is_valid_utf8(s);
    QUORVIX_FUZZ_CHECK(valid == reference_valid(s));
    QUORVIX_FUZZ_CHECK(text::is_valid_utf8_prefix(s) == reference_valid_prefix(s));

    // Trimming returns a piece of the input, is idempotent, and on valid text
    // leaves no white space at either end.
    const std::string_view trimmed = text::trim_white_space(s);
    QUORVIX_FUZZ_CHECK(trimmed.data() >= s.data() &&
                       trimmed.data() + trimmed.size() <= s.data() + s.size());
    QUORVIX_FUZZ_CHECK(text::trim_white_space(trimmed) == trimmed);
    if (valid && !trimmed.empty()) {
        char32_t cp = 0;
        QUORVIX_FUZZ_CHECK(reference_scalar(trimmed, 0, cp) > 0 && !text::is_white_space(cp));
        std::size_t start = trimmed.size() - 1;
        while (start > 0 && (static_cast<std::uint8_t>(trimmed[start]) & 0xC0) == 0x80) --start;
        QUORVIX_FUZZ_CHECK(reference_scalar(trimmed, start, cp) == trimmed.size() - start);
        QUORVIX_FUZZ_CHECK(!text::is_white_space(cp));
    }

    // Every value encodes to valid UTF-8, non-scalars as U+FFFD.
    if (size >= 4) {
        const char32_t value =
            static_cast<char32_t>(data[0] | data[1] << 8 | data[2] << 16 | (data[3] & 0x1F) << 24);
        std::string out;
        text::append_utf8(out, value);
        QUORVIX_FUZZ_CHECK(text::is_valid_utf8(out));
        char32_t back = 0;
        QUORVIX_FUZZ_CHECK(reference_scalar(out, 0, back) == out.size());
        const bool scalar = value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
        QUORVIX_FUZZ_CHECK(back == (scalar ? value : 0xFFFD));
    }

    // What may reach a terminal is valid UTF-8 without a control character,
    // a C1 control or a bidirectional control; valid text without any of
    // them is shown byte for byte.
    const std::string shown = text::visible(s);
    QUORVIX_FUZZ_CHECK(text::is_valid_utf8(shown));
    bool plain = valid;
    for (std::size_t pos = 0; pos < shown.size();) {
        char32_t cp = 0;
        const std::size_t len = reference_scalar(shown, pos, cp);
        QUORVIX_FUZZ_CHECK(len > 0);
        QUORVIX_FUZZ_CHECK(cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F));
        QUORVIX_FUZZ_CHECK(!(cp >= 0x202A && cp <= 0x202E) && !(cp >= 0x2066 && cp <= 0x2069));
        pos += len;
    }
    for (std::size_t pos = 0; plain && pos < s.size();) {
        char32_t cp = 0;
        pos += reference_scalar(s, pos, cp);
        plain = cp >= 0x20 && !(cp >= 0x7F && cp <= 0x9F) && !(cp >= 0x202A && cp <= 0x202E) &&
                !(cp >= 0x2066 && cp <= 0x2069);
    }
    if (plain) QUORVIX_FUZZ_CHECK(shown == s);

    // The repair gives valid UTF-8, keeps valid text as it is, and replaces
    // exactly what the display function replaces for being ill-formed.
    const std::string repaired = text::repair_utf8(s);
    QUORVIX_FUZZ_CHECK(text::is_valid_utf8(repaired));
    if (valid) QUORVIX_FUZZ_CHECK(repaired == s);
    QUORVIX_FUZZ_CHECK(text::visible(repaired) == shown);

    QUORVIX_FUZZ_CHECK(text::parse_decimal(s) == reference_decimal(s));

    const std::string lower = text::ascii_lower(s);
    QUORVIX_FUZZ_CHECK(lower.size() == s.size());
    return 0;
}
