/*
 * Pins down the JSON text the writer produces. A table fixes the exact escapes and repairs of
 * single strings, a seeded random run takes nlohmann/json as a second opinion, and the last test
 * compares one nested document as a whole. Malformed UTF-8 stays in the table, because nlohmann's
 * dump() throws on it by default.
 */
#include "json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "text.h"

namespace quorvix::json {
namespace {

std::string as_json_string(std::string_view utf8) {
    std::string out;
    append_string(out, utf8);
    return out;
}

TEST(JsonString, EscapesAndRepairs) {
    using namespace std::string_literals;
    struct Case {
        std::string in;
        std::string out;
    };
    // The `s` suffix on the control-character row keeps its leading NUL, where a plain literal
    // would end. Among the repairs, E3 81 is one unfinished three-byte sequence and gives one
    // U+FFFD; C0 can start no sequence and AF is a stray continuation byte, so they give two.
    const Case kCases[] = {
        {"", R"("")"},
        {"plain text ~", R"("plain text ~")"},
        {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\0\x01\x1b\x1f"s, R"("\u0000\u0001\u001b\u001f")"},
        {"\x7f", "\"\x7f\""},                            // DEL is no control for JSON
        {"\u00e9\u2028\U0001F600", "\"\u00e9\u2028\U0001F600\""},  // kept as they are
        {"\uFFFD", "\"\uFFFD\""},
        {"a\xffz", "\"a\uFFFDz\""},                     // not UTF-8: one U+FFFD a part
        {"\xe3\x81", "\"\uFFFD\""},
        {"\xc0\xaf", "\"\uFFFD\uFFFD\""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(as_json_string(c.in), c.out);
    }
}

// Every valid text is written as nlohmann/json writes it, and reads back.
TEST(JsonString, MatchesNlohmannOnRandomText) {
    std::mt19937 random(25);
    std::uniform_int_distribution<std::uint32_t> pick(0, 5);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Counts pieces, not bytes: 0 to 39 of them, so the empty string comes up too.
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) {
            switch (pick(random)) {
                case 0:
                    text += static_cast<char>(random() % 0x80);  // controls among them
                    break;
                case 1:
                    text += "\"\\";
                    break;
                case 2:
                    // The three ranges cover UTF-8's longer forms: two bytes (U+0080 to U+07FF),
                    // three (U+3000 to U+9FFF) and four (U+10000 to U+10FFFF). None touches the
                    // surrogates, which would make the text invalid.
                    text::append_utf8(text, static_cast<char32_t>(0x80 + random() % 0x780));
                    break;
                case 3:
                    text::append_utf8(text, static_cast<char32_t>(0x3000 + random() % 0x7000));
                    break;
                case 4:
                    text::append_utf8(text, static_cast<char32_t>(0x10000 + random() % 0x100000));
                    break;
                default:
                    text += "abc";
            }
        }
        SCOPED_TRACE(testing::PrintToString(text));
        const std::string written = as_json_string(text);
        EXPECT_EQ(written, nlohmann::json(text).dump());
        EXPECT_EQ(nlohmann::json::parse(written).get<std::string>(), text);
    }
}

TEST(JsonWriter, NestsWithCommasAndNoSpaces) {
    // The "x" must survive: the writer appends to its string and does not clear it.
    std::string out = "x";
    Writer w(out);
    w.begin_object().key("a").number(1).key("b").begin_array();
    // 2^64 - 1 has no exact double, so a detour through floating point would change its digits.
    w.number(std::numeric_limits<std::uint64_t>::max()).null().boolean(true).boolean(false);
    w.begin_array().end_array().begin_object().end_object().text("t").end_array();
    w.key("c").number_or_null(std::nullopt).key("d").number_or_null(7).key("e");
    w.begin_object().key("f").text("g").end_object().end_object();
    EXPECT_EQ(out, R"(x{"a":1,"b":[18446744073709551615,null,true,false,[],{},"t"],)"
                   R"("c":null,"d":7,"e":{"f":"g"}})");
}

}  // namespace
}  // namespace quorvix::json
