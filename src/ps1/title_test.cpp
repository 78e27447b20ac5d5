/*
 * Checks title decoding against tables of raw bytes and expected text. The first test runs each
 * row through both decode_title and read_title and measures the text again to compare widths; the
 * second pins widths as plain numbers, so an error shared by both measurements would still show.
 */
#include "ps1/title.h"

#include <gtest/gtest.h>

#include "bytes.h"
#include "text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvix::ps1 {
namespace {

// `head` followed by zero bytes up to the 64-byte title field.
Bytes field(Bytes head) {
    // The padding takes part in the result: after three bytes the zero at offset 3 is odd and
    // stays, the one at offset 4 ends the title, and the decoder sees four bytes.
    head.resize(64, 0x00);
    return head;
}

// `unit` must not be empty, or the loop would never reach `size`.
Bytes repeated(std::initializer_list<std::uint8_t> unit, std::size_t size) {
    Bytes out;
    while (out.size() < size) out.insert(out.end(), unit);
    // Cuts the overshoot when `size` is not a multiple of the unit's length.
    out.resize(size);
    return out;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct TitleCase {
    const char* what;
    Bytes in;
    // Nothing means that no title is expected, which differs from an empty string.
    std::optional<std::string> out;
};

TEST(DecodeTitle, Cases) {
    using namespace std::string_literals;
    const std::string a63(63, 'A');
    const std::string a64(64, 'A');
    std::string a_zero_31_a;  // A U+0000 A U+0000 ... A: 32 letters, the last zero trimmed
    // The `s` suffix keeps the zero; as a plain literal "A\0" would end at it and append only the
    // letter.
    for (int i = 0; i < 32; ++i) a_zero_31_a += "A\0"s;
    a_zero_31_a.pop_back();
    // Rows wrapped in field() are padded to 64 bytes, while bare byte lists test shorter spans.
    // Where a terminator cuts a character, count offsets from the mark: in FF FE 3D D8 00 DE the
    // zero sits at offset 4, so only the high surrogate D83D is left and decodes to U+FFFD.
    const std::vector<TitleCase> kCases = {
        {"all zero", field({}), std::nullopt},
        {"odd zero skipped, even zero ends, trailing zero trimmed", field({0x41, 0x42, 0x43}),
         "ABC"},
        {"full-width letters", field({0x82, 0x60, 0x82, 0x61}), "\uFF21\uFF22"},
        {"full-width spaces only", repeated({0x81, 0x40}, 64), std::nullopt},
        {"full-width spaces around text are trimmed", field({0x81, 0x40, 0x41, 0x81, 0x40}), "A"},
        {"half-width katakana and ASCII symbols", field({0xB1, 0xB2, 0x5C, 0x7E}),
         "\uFF71\uFF72\\~"},
        {"no zero at an even offset: all 64 bytes", repeated({0x41}, 64), a64},
        {"a longer span is cut to 64 bytes", repeated({0x41}, 80), a64},
        {"zeros at odd offsets only: all 64 bytes kept, ends trimmed", repeated({0x41, 0x00}, 64),
         a_zero_31_a},
        {"inner U+0000 stays", field({0x41, 0x00, 0x42, 0x00}), "A\0B"s},
        {"ASCII white space and U+0000 mixed at the ends",
         field({0x20, 0x00, 0x41, 0x20, 0x09, 0x00, 0x20, 0x00}), "A"},
        {"UTF-16LE", field({0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}), "AB"},
        {"UTF-16BE ended by the zero high byte of its first character",
         field({0xFE, 0xFF, 0x00, 0x41}), std::nullopt},
        {"UTF-16BE above U+00FF", field({0xFE, 0xFF, 0x30, 0x42, 0x30, 0x44}), "\u3042\u3044"},
        {"UTF-16LE ended by the low byte of U+3000",
         field({0xFF, 0xFE, 0x42, 0x30, 0x00, 0x30, 0x44, 0x30}), "\u3042"},
        {"UTF-16LE surrogate pair cut by the terminator",
         field({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\uFFFD"},
        {"UTF-16LE with a lone trailing byte", {0xFF, 0xFE, 0x41}, "\uFFFD"},
        {"UTF-16LE mark alone", field({0xFF, 0xFE}), std::nullopt},
        {"UTF-8", field({0xEF, 0xBB, 0xBF, 0x41}), "A"},
        {"UTF-8 mark then U+0000 at an odd offset", field({0xEF, 0xBB, 0xBF}), std::nullopt},
        {"UTF-8 U+0085 trimmed", {0xEF, 0xBB, 0xBF, 0xC2, 0x85, 0x41}, "A"},
        {"UTF-8 mark cut by the terminator falls back to Shift_JIS", field({0xEF, 0xBB}), "\uFFFD"},
        {"a second U+FEFF is text and not trimmed", field({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF}),
         "\uFEFF"},
        {"lone lead byte before the terminator", field({0x41, 0x82}), "A\uFFFD"},
        {"lead byte cut by the 64-byte limit", concat(repeated({0x41}, 63), {0x82, 0x40}),
         a63 + "\uFFFD"},
        {"U+FFFD alone is a title", field({0xA0}), "\uFFFD"},
        {"private use character", field({0xF0, 0x40}), "\uE000"},
        {"short span", {0x41, 0x42}, "AB"},
        {"one byte", {0x41}, "A"},
        {"one byte FF is no mark", {0xFF}, "\uFFFD"},
        {"empty span", {}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_title(c.in), c.out);
        // The measure taken on the way is the one a second walk would take.
        const std::optional<Title> title = read_title(c.in);
        // Stops the test on a mismatch, since the lines below dereference `title` on the strength
        // of `c.out`.
        ASSERT_EQ(title.has_value(), c.out.has_value());
        if (!title) continue;
        // Unchanged by visible() means that no control had to be replaced, the one case in which a
        // width is promised.
        const bool as_is = text::visible(title->text) == title->text;
        ASSERT_EQ(title->columns.has_value(), as_is);
        if (!as_is) continue;
        std::size_t columns = 0;
        // next_scalar moves `pos` forward itself, so the loop has no step of its own.
        for (std::size_t pos = 0; pos < title->text.size();)
            columns += text::columns_of(text::next_scalar(title->text, pos));
        EXPECT_EQ(*title->columns, columns);
    }
}

TEST(ReadTitle, MeasuresTheTrimmedText) {
    struct Case {
        const char* what;
        Bytes in;
        // Nothing here means a title without a width because a control remains inside it; each row
        // does have a title.
        std::optional<std::size_t> columns;
    };
    // Widths count what is left after trimming: 81 40 82 60 81 40 loses both ideographic spaces
    // and keeps one fullwidth letter, 2 columns. A tab at the end is trimmed and does no harm, but
    // one between letters takes the width away.
    const Case kCases[] = {
        {"ASCII", field({0x41, 0x42, 0x43}), 3},
        {"fullwidth letters", field({0x82, 0x60, 0x82, 0x61}), 4},
        {"half-width katakana", field({0xB1, 0xB2}), 2},
        {"ideographic spaces around text", field({0x81, 0x40, 0x82, 0x60, 0x81, 0x40}), 2},
        {"a control inside", field({0x41, 0x09, 0x42}), std::nullopt},
        {"a control at the end, trimmed", field({0x41, 0x42, 0x09}), 2},
        {"0x80, a C1 control", field({0x41, 0x80}), std::nullopt},
        {"U+FFFD", field({0xA0}), 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::optional<Title> title = read_title(c.in);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->columns, c.columns);
    }
}

}  // namespace
}  // namespace quorvix::ps1
