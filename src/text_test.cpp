#include "text.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::text {
namespace {

struct Utf8Case {
    std::string_view bytes;
    bool valid;
};

TEST(IsValidUtf8, AcceptsScalarsAndRefusesEveryIllFormedSequence) {
    static const Utf8Case kCases[] = {
        {"", true},
        {"plain ASCII ~\x7F", true},
        {"\xC2\x80", true},                  // U+0080, smallest two-byte form
        {"\xDF\xBF", true},                  // U+07FF
        {"\xE0\xA0\x80", true},              // U+0800, smallest three-byte form
        {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", true},              // U+E000, just above them
        {"\xEF\xBF\xBF", true},              // U+FFFF
        {"\xF0\x90\x80\x80", true},          // U+10000, smallest four-byte form
        {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
        {"\xE3\x81\x82\xEF\xBD\xB1", true},  // two characters in a row
        {"\x80", false},                     // lone continuation byte
        {"\xBF", false},
        {"\xC0\x80", false},                 // overlong U+0000
        {"\xC1\xBF", false},                 // overlong U+007F
        {"\xE0\x80\x80", false},             // overlong three-byte
        {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},             // U+D800
        {"\xED\xBF\xBF", false},             // U+DFFF
        {"\xF0\x80\x80\x80", false},         // overlong four-byte
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},         // U+110000
        {"\xF5\x80\x80\x80", false},
        {"\xF8\x88\x80\x80\x80", false},     // five-byte form
        {"\xFE", false},
        {"\xFF", false},
        {"\xE2\x82", false},                 // truncated at the end
        {"\xF0\x9F\x98", false},
        {"\xC3"
         "A",
         false},                 // continuation missing mid-text
        {"A\xE3\x81"
         "B",
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

// Valid text may end in the first bytes of a character, as long as those
// could still become one; nothing else changes.
TEST(IsValidUtf8Prefix, AcceptsOnlyACutLastCharacter) {
    static const Utf8Case kCases[] = {
        {"", true},
        {"saves\n\xC3\xA9", true},
        {"saves\n\xC3", true},            // é cut after its first byte
        {"\xE2\x82", true},                // € cut after two of its three
        {"\xF0\x9F\x98", true},            // a four-byte form cut after three
        {"\xF4\x8F", true},
        {"\xE0", true},
        {"\xE0\x9F", false},               // overlong even before its end
        {"\xED\xA0", false},               // a surrogate's start
        {"\xF4\x90", false},               // above U+10FFFF
        {"\xC0", false},                   // never a lead byte
        {"\xFF", false},
        {"\x80", false},
        {"\xC3"
         "A",
         false},               // cut short in the middle, not at the end
        {"\xFF"
         "abc\xC3",
         false},         // an earlier fault still counts
        {"\xC3\xA9\xA9", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8_prefix(c.bytes), c.valid);
    }
}

TEST(IsWhiteSpace, MatchesTheWhiteSpacePropertyAtEveryEdge) {
    static const char32_t kSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                      0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                      0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    static const char32_t kNotSpace[] = {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,
                                         0x86,   0x9F,   0xA1,   0x167F, 0x1681, 0x180E,
                                         0x1FFF, 0x200B, 0x2027, 0x202A, 0x202E, 0x2030,
                                         0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0xFFFD};
    for (char32_t c : kSpace) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(is_white_space(c));
    }
    for (char32_t c : kNotSpace) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(is_white_space(c));
    }
}

struct TrimCase {
    std::string_view in;
    std::string_view out;
};

TEST(TrimWhiteSpace, RemovesWhiteSpaceCharactersFromBothEndsOnly) {
    static const TrimCase kCases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {" \t\n\r\v\f", ""},
        {"\xE3\x80\x80"
         "x"
         "\xE3\x80\x80",
         "x"},          // U+3000 both ends
        {"\xC2\xA0"
         "a"
         "\xC2\x85",
         "a"},                  // U+00A0, U+0085
        {"\xE2\x80\xAF\xE2\x81\x9F"
         "a\xE1\x9A\x80",
         "a"},  // U+202F U+205F, U+1680
        {"\xE2\x80\xA8"
         "a"
         "\xE2\x80\xA9",
         "a"},          // U+2028, U+2029
        {"a\xE3\x80\x80"
         "b",
         "a\xE3\x80\x80"
         "b"},        // inner white space stays
        {"\xEF\xBB\xBF"
         " a",
         "\xEF\xBB\xBF"
         " a"},        // U+FEFF is not white space
        {"\xEF\xBF\xBD ", "\xEF\xBF\xBD"},                 // nor is U+FFFD
        {"\x85"
         "a",
         "\x85"
         "a"},                          // lone byte 85 is no U+0085
        {"a \xA0", "a \xA0"},                              // lone A0 is no U+00A0
        {"a\xE3\x80", "a\xE3\x80"},                        // truncated U+3000
        {" \xE3\x80", "\xE3\x80"},
        {"a\x80 ", "a\x80"},                               // stray continuation stops the scan
        {"a\xE2\xE2\x80\x80", "a\xE2"},                    // U+2000 after a lone lead byte
        {"\xC0\xA0"
         "a",
         "\xC0\xA0"
         "a"},                  // overlong space is not a space
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.in)));
        EXPECT_EQ(trim_white_space(c.in), c.out);
    }
}

TEST(TrimWhiteSpace, ReturnsAViewIntoTheInput) {
    const std::string s = "  core  ";
    const std::string_view t = trim_white_space(s);
    EXPECT_EQ(t.data(), s.data() + 2);
    EXPECT_EQ(t.size(), 4u);
}

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    EXPECT_EQ(ascii_lower("SLUS-01234 Ab@[`{"), "slus-01234 ab@[`{");
    // The UTF-8 bytes of À (C3 80) and Ä (C3 84) stay as they are.
    EXPECT_EQ(ascii_lower("\xC3\x80\xC3\x84Z"), "\xC3\x80\xC3\x84z");
    EXPECT_EQ(ascii_lower(""), "");
}

TEST(EditDistance, CountsEditsAndAdjacentSwaps) {
    struct Case {
        std::string_view a, b;
        std::size_t distance;
    };
    const Case kCases[] = {
        {"", "", 0},
        {"list", "list", 0},
        {"", "list", 4},
        {"list", "", 4},
        {"lst", "list", 1},           // insertion
        {"lisst", "list", 1},         // deletion
        {"lisk", "list", 1},          // substitution
        {"lsit", "list", 1},          // adjacent swap
        {"ilst", "list", 1},          // a swap at the start
        {"xport", "export", 1},
        {"xport", "import", 2},
        {"ca", "abc", 3},             // no byte edited twice: not 2
        {"setpu", "setup", 1},
        {"reapir", "repair", 1},
        {"List", "list", 1},          // letter case counts
        {"write-crad", "write-card", 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
        EXPECT_EQ(edit_distance(c.b, c.a), c.distance);
    }
}

struct EncodeCase {
    char32_t cp;
    std::string_view bytes;
};

TEST(Visible, ShowsControlsAsPicturesAndKeepsOtherText) {
    const std::string r = "\uFFFD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain card.srm", "plain card.srm"},
        {"カード 1.srm", "カード 1.srm"},
        {std::string("\0\x01\x1f", 3), "\u2400\u2401\u241f"},
        {"x\x1b]52;c;aGk=\x07.srm", "x\u241b]52;c;aGk=\u2407.srm"},  // a clipboard write
        {"\t\n", "\u2409\u240a"},
        {"\x7f~", "\u2421~"},
        {"\r\n|\r|\n\r", "\u2424|\u240d|\u240a\u240d"},
        {"\u0080\u009f\u00a0", r + r + "\u00a0"},  // C1 ends at U+009F
        {"\u2029\u202a\u202e\u202f", "\u2029" + r + r + "\u202f"},
        {"\u2065\u2066\u2069\u206a", "\u2065" + r + r + "\u206a"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"a\xE3\x82"
         "b",
         "a" + r + "b"},  // truncated sequence: one replacement
        {"\xC0\xAF", r + r},               // overlong lead: each byte
        {"\xED\xA0\x80", r + r + r},       // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"end\xF0\x9F\x98", "end" + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(visible(c.in), c.out);
    }
}

// The repair keeps every valid character, controls included, and gives each
// maximal ill-formed part one U+FFFD.
TEST(RepairUtf8, ReplacesEachMaximalIllFormedPart) {
    const std::string r = "\uFFFD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"カード\t\x1b\u0085\u202e.srm", "カード\t\x1b\u0085\u202e.srm"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"\x80\xBF", r + r},                  // lone continuation bytes
        {"a\xE3\x82"
         "b",
         "a" + r + "b"},     // truncated sequence
        {"\xE3\x82\xE3\x82\xA2", r + "\u30A2"},  // the byte that broke it starts afresh
        {"\xC0\xAF", r + r},                  // overlong lead: each byte
        {"\xE0\x9F\xBF", r + r + r},
        {"\xED\xA0\x80", r + r + r},         // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"\xF0\x9F\x98", r},                 // truncated at the end
        {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(repair_utf8(c.in), c.out);
    }
}

TEST(ParseDecimal, ReadsAnOptionalPlusAndDigitsThatFitIn64Bits) {
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615u},
        {"018446744073709551615", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},  // one past the largest
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++7", std::nullopt},
        {"-7", std::nullopt},
        {" 7", std::nullopt},  // callers trim
        {"7\n", std::nullopt},
        {"7.0", std::nullopt},
        {"0x7", std::nullopt},
        {"1 2", std::nullopt},
        {"\xEF\xBC\x97", std::nullopt},  // full-width 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(parse_decimal(c.text), c.value);
    }
}

TEST(AppendUtf8, EncodesEachLengthAndReplacesNonScalars) {
    static const EncodeCase kCases[] = {
        {0x00, std::string_view("\0", 1)},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<unsigned>(c.cp));
        std::string out = "x";
        append_utf8(out, c.cp);
        EXPECT_EQ(out, "x" + std::string(c.bytes));
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(ColumnsOf, AgreesWithUtf8procOnEveryCodePoint) {
    std::size_t differing = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
        if (columns_of(cp) != static_cast<std::size_t>(width) && differing++ < 5) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp);
        }
    }
    EXPECT_EQ(differing, 0u);
}

struct WriterCase {
    std::u32string in;
    bool trim_ends;
    std::string text;
    bool as_is;
    std::size_t columns;  // looked at only when the text is shown as it is
};

TEST(Utf8Writer, WritesMeasuresAndTrims) {
    using namespace std::string_literals;
    const WriterCase kCases[] = {
        {U"", true, "", true, 0},
        {U"ABC", true, "ABC", true, 3},
        {U"  A B \u3000", true, "A B", true, 3},
        {U"\u3000\u3042\u3000", true, "\u3042", true, 2},
        {U"\u3000\u3042\u3000", false, "\u3000\u3042\u3000", true, 6},
        {U"\0A\0"s, true, "A", true, 1},
        {U" \0 \t\0"s, true, "", true, 0},
        {U"\0"s, false, "\0"s, false, 0},
        {U"A\tB", true, "A\tB", false, 0},
        {U"A\t", true, "A", true, 1},  // the control trimmed away
        {U"A\u0085", true, "A", true, 1},
        {U"\u0080A", true, "\u0080A", false, 0},
        {U"\u202EA", true, "\u202EA", false, 0},
        {U"\x7F", true, "\x7F", false, 0},
        {U"e\u0301\uFF71\U0001F600", true, "e\u0301\uFF71\U0001F600", true, 4},
        {std::u32string{0xD800, 0x110000}, true, "\uFFFD\uFFFD", true, 2},
    };
    for (const WriterCase& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::array<char, 64> buffer{};
        Utf8Writer writer(buffer.data(), c.trim_ends);
        for (char32_t cp : c.in) writer.append(cp);
        const std::string written(buffer.data(), writer.size());
        EXPECT_EQ(written, c.text);
        EXPECT_EQ(writer.shown_as_is(), c.as_is);
        EXPECT_EQ(writer.shown_as_is(), visible(written) == written);
        if (c.as_is) {
            EXPECT_EQ(writer.columns(), c.columns);
        }
    }
}

}  // namespace
}  // namespace quorvix::text
