// Fuzzes save-title decoding (decode_title, read_title and the measure it
// takes as it decodes) and the text decoders under it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "ps1/encoding.h"
#include "ps1/title.h"
#include "text.h"

namespace {

using namespace quorvix;

// The character of the valid UTF-8 text `s` that starts at `pos`, and its length.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    // The cast keeps bytes of 0x80 and up from turning negative where char is signed, which would
    // upset the comparisons below.
    const auto b0 = static_cast<std::uint8_t>(s[pos]);
    // The lead byte alone sets the length. Nothing here checks the size or the continuation bytes,
    // so the text must be valid and pos must be at the start of a character.
    len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    // For E3 81 82 the mask leaves 3, then the loop makes 0xC1 and finally 0x3042.
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1Fu) : len == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (static_cast<std::uint8_t>(s[pos + i]) & 0x3Fu);
    return cp;
}

char32_t first_char(std::string_view s) {
    std::size_t len = 0;
    return decode_at(s, 0, len);
}

char32_t last_char(std::string_view s) {
    // On empty text this would wrap round to a huge index, so the caller checks for emptiness
    // first.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    return decode_at(s, start, len);
}

bool trimmable(char32_t c) { return c == 0 || text::is_white_space(c); }

void check_decoder(const std::string& out) { QUORVIX_FUZZ_CHECK(text::is_valid_utf8(out)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    const std::optional<std::string> title = ps1::decode_title(bytes);
    if (title) {
        // Emptiness and validity are checked first because first_char and last_char index into the
        // text and trust its lead bytes.
        QUORVIX_FUZZ_CHECK(!title->empty());
        QUORVIX_FUZZ_CHECK(text::is_valid_utf8(*title));
        QUORVIX_FUZZ_CHECK(!trimmable(first_char(*title)));
        QUORVIX_FUZZ_CHECK(!trimmable(last_char(*title)));
    }
    // The measure taken while decoding is the one a second walk takes.
    const std::optional<ps1::Title> read = ps1::read_title(bytes);
    QUORVIX_FUZZ_CHECK(read.has_value() == title.has_value());
    if (read) {
        QUORVIX_FUZZ_CHECK(read->text == *title);
        const bool as_is = text::visible(read->text) == read->text;
        // A column count is present exactly when text::visible would leave the title unchanged.
        QUORVIX_FUZZ_CHECK(read->columns.has_value() == as_is);
        if (as_is) {
            std::size_t columns = 0;
            // The loop has no step of its own and relies on next_scalar to move pos forward.
            for (std::size_t pos = 0; pos < read->text.size();)
                columns += text::columns_of(text::next_scalar(read->text, pos));
            QUORVIX_FUZZ_CHECK(*read->columns == columns);
        }
    }
    // Only the first 64 bytes count.
    if (size > ps1::kTitleSize) {
        // The guard also keeps first() within its precondition, which is a count no larger than
        // the span.
        QUORVIX_FUZZ_CHECK(ps1::decode_title(bytes.first(ps1::kTitleSize)) == title);
    }

    check_decoder(ps1::decode_shift_jis(bytes));
    check_decoder(ps1::decode_utf16le(bytes));
    check_decoder(ps1::decode_utf16be(bytes));
    const std::string utf8 = ps1::decode_utf8(bytes);
    check_decoder(utf8);
    const std::string_view as_text(reinterpret_cast<const char*>(data), size);
    // Malformed input only has to decode to valid UTF-8, while valid input must come through byte
    // for byte.
    if (text::is_valid_utf8(as_text)) QUORVIX_FUZZ_CHECK(utf8 == as_text);
    return 0;
}
