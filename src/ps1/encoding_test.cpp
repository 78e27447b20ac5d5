/*
 * Runs each decoder over tables of byte sequences and expected code points, and compares the
 * results as UTF-8. check_cases drives the tables: it decodes the input, encodes the expected code
 * points with utf8 and also checks that the output is well formed. The Shift_JIS index gets a
 * further test that walks all two-byte sequences and compares counts and sums, which catches table
 * errors that a handful of samples would miss. Malformed rows matter as much as valid ones, since
 * they fix how many bytes an error consumes and where decoding resumes.
 */
#include "ps1/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "text.h"

namespace quorvix::ps1 {
namespace {

// Encodes through text::append_utf8 rather than a decoder under test, so a decoder's own mistake
// cannot slip into the expected text.
std::string utf8(std::u32string_view code_points) {
    std::string out;
    for (char32_t cp : code_points) text::append_utf8(out, cp);
    return out;
}

// Expected text is held as code points, so a row shows directly how many replacement characters an
// error gives.
struct DecodeCase {
    const char* what;
    Bytes in;
    std::u32string out;
};

using Decoder = std::string (*)(std::span<const std::uint8_t>);

// The Decoder parameter type picks the overload that returns a string when a test passes a bare
// name such as decode_shift_jis. That overload runs the Utf8Writer one inside, so both are
// exercised.
void check_cases(Decoder decode, const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string got = decode(c.in);
        // EXPECT rather than ASSERT, so one bad row does not hide the rows after it.
        EXPECT_EQ(got, utf8(c.out));
        EXPECT_TRUE(text::is_valid_utf8(got));
    }
}

// U+FFFD, which the decoders write once for each malformed sequence.
constexpr char32_t R = 0xFFFD;

TEST(DecodeShiftJis, EveryBranch) {
    // A pointer is the lead part times 188 plus the trail part. For F9 FC that is (0xF9 - 0xC1) *
    // 188 + (0xFC - 0x41) = 10528 + 187 = 10715, the last private use pointer, giving 0xE000 +
    // 1879 = U+E757. When a pair fails, an ASCII trail is kept and decoded again (82 40 gives
    // U+FFFD and 0x40), while a trail of 0x80 or above is swallowed with its lead (85 80 gives a
    // single U+FFFD).
    const std::vector<DecodeCase> kCases = {
        {"empty", {}, U""},
        {"ASCII stays ASCII, backslash and tilde included",
         {0x00, 0x41, 0x5C, 0x7E, 0x7F},
         {0x00, 0x41, 0x5C, 0x7E, 0x7F}},
        {"0x80 alone is U+0080", {0x80}, {0x80}},
        {"0xA0 is an error", {0xA0}, {R}},
        {"0xFD 0xFE 0xFF are errors", {0xFD, 0xFE, 0xFF}, {R, R, R}},
        {"first half-width katakana", {0xA1}, {0xFF61}},
        {"last half-width katakana", {0xDF}, {0xFF9F}},
        {"full-width space", {0x81, 0x40}, {0x3000}},
        {"trail 0x7E, last below 0x7F", {0x81, 0x7E}, {0x00D7}},
        {"trail 0x80 skips 0x7F in the offset", {0x81, 0x80}, {0x00F7}},
        {"trail 0xA0", {0x81, 0xA0}, {0x25A1}},
        {"trail 0xFC, the last trail", {0x81, 0xFC}, {0x25EF}},
        {"trail 0x3F below the range is ASCII and decoded again", {0x81, 0x3F}, {R, 0x3F}},
        {"trail 0x7F is ASCII and decoded again", {0x81, 0x7F}, {R, 0x7F}},
        {"trail 0xFD above the range is consumed", {0x81, 0xFD, 0x41}, {R, 0x41}},
        {"zero after a lead is restored", {0x81, 0x00}, {R, 0x00}},
        {"lead followed by a lead: the second is a trail", {0x81, 0x81, 0x40}, {0xFF1D, 0x40}},
        {"lead 0x9F, last of the first range", {0x9F, 0x40}, {0x6A97}},
        {"lead 0xE0, first of the second range", {0xE0, 0x40}, {0x6F3E}},
        {"lead 0xFC, the last lead", {0xFC, 0x40}, {0x9ADC}},
        {"last pointer in the index", {0xFC, 0x4B}, {0x9ED1}},
        {"pointer past the index with an ASCII trail", {0xFC, 0x4C}, {R, 0x4C}},
        {"highest pointer, past the index", {0xFC, 0xFC}, {R}},
        {"unmapped pointer with an ASCII trail", {0x82, 0x40}, {R, 0x40}},
        {"unmapped pointer with a non-ASCII trail", {0x85, 0x80}, {R}},
        {"unmapped pointer 8835 just below the private use area", {0xEF, 0xFC}, {R}},
        {"EUDC lead 0xF0 starts the private use area", {0xF0, 0x40}, {0xE000}},
        {"EUDC trail 0x80 in lead 0xF0", {0xF0, 0x80}, {0xE000 + 63}},
        {"EUDC lead 0xF5", {0xF5, 0x9F}, {0xE000 + 5 * 188 + 0x9F - 0x41}},
        {"EUDC lead 0xF9 ends the private use area", {0xF9, 0xFC}, {0xE757}},
        {"pointer 10716 after the private use area", {0xFA, 0x40}, {0x2170}},
        {"EUDC lead with a bad trail", {0xF0, 0x3F}, {R, 0x3F}},
        {"lead at the end of input", {0x41, 0x82}, {0x41, R}},
        {"second-range lead at the end of input", {0xE0}, {R}},
        {"mixed text", {0x82, 0xA0, 0xB1, 0x41, 0x81, 0x40}, {0x3042, 0xFF71, 0x41, 0x3000}},
    };
    check_cases(decode_shift_jis, kCases);
}

// Known pairs name the entry that is wrong, which the totals of the full walk cannot do. For
// example, 82 60 is pointer 188 + 32 = 220 and must give U+FF21.
TEST(DecodeShiftJis, IndexSpotChecks) {
    // Pairs and code points taken from index-jis0208.txt.
    const std::vector<DecodeCase> kCases = {
        {"82 60", {0x82, 0x60}, {0xFF21}}, {"82 61", {0x82, 0x61}, {0xFF22}},
        {"81 40", {0x81, 0x40}, {0x3000}}, {"81 5C", {0x81, 0x5C}, {0x2015}},
        {"81 5F", {0x81, 0x5F}, {0xFF3C}}, {"81 60", {0x81, 0x60}, {0xFF5E}},
        {"81 8F", {0x81, 0x8F}, {0xFFE5}}, {"82 9F", {0x82, 0x9F}, {0x3041}},
        {"83 40", {0x83, 0x40}, {0x30A1}}, {"87 40", {0x87, 0x40}, {0x2460}},
        {"88 9F", {0x88, 0x9F}, {0x4E9C}}, {"88 EA", {0x88, 0xEA}, {0x4E00}},
        {"98 9F", {0x98, 0x9F}, {0x5F0C}}, {"EA A4", {0xEA, 0xA4}, {0x7199}},
        {"ED 40", {0xED, 0x40}, {0x7E8A}}, {"FA 55", {0xFA, 0x55}, {0xFFE4}},
    };
    check_cases(decode_shift_jis, kCases);
}

// The code point of a text that holds exactly one character, else nothing.
std::optional<char32_t> single_code_point(const std::string& s) {
    // The cast to an unsigned byte comes first because char may be signed, and a byte such as 0xE3
    // would otherwise widen to a huge value.
    const auto b = [&](std::size_t i) { return char32_t{static_cast<std::uint8_t>(s[i])}; };
    if (s.size() == 1) return b(0);
    // The lead byte check tells one two-byte character from two ASCII ones.
    if (s.size() == 2 && b(0) >= 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // E3 81 82 gives 0x3000 | 0x40 | 0x02 = U+3042. Four bytes fall through to nothing, which
    // covers a failed pair with an ASCII trail: U+FFFD takes three bytes and the trail one.
    if (s.size() == 3 && b(0) >= 0xE0)
        return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return std::nullopt;
}

// Walks every two-byte sequence in pointer order and compares totals with
// figures computed from index-jis0208.txt: a misplaced, missing or extra
// entry in the table changes them.
TEST(DecodeShiftJis, EveryTwoByteSequenceAgreesWithTheIndex) {
    // Counted up along the walk instead of computed from the bytes, so it checks the decoder's
    // lead and trail arithmetic independently.
    std::uint64_t pointer = 0;
    std::uint64_t mapped = 0;
    std::uint64_t sum = 0;
    // Each code point times its pointer: two swapped entries leave the plain sum unchanged but
    // alter this one. The total needs more than 32 bits.
    std::uint64_t weighted = 0;
    std::uint64_t private_use = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        // Bytes 0xA0 to 0xDF are not leads and use up no pointers: 0x9F ends at 5827 and 0xE0
        // starts at 5828.
        if (lead >= 0xA0 && lead < 0xE0) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail, ++pointer) {
            if (trail == 0x7F) {
                // 0x7F is not a trail byte and has no pointer, but continue still runs the loop's
                // increment, so this cancels it.
                --pointer;
                continue;
            }
            const Bytes in = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const std::string got = decode_shift_jis(in);
            const auto cp = single_code_point(got);
            // Skips pairs without a mapping, whether they gave U+FFFD alone or U+FFFD and the
            // trail byte.
            if (!cp || *cp == 0xFFFD) continue;
            if (*cp >= 0xE000 && *cp <= 0xF8FF) {
                // Private use characters are computed, not looked up, so they are checked one by
                // one here and kept out of the index totals.
                EXPECT_EQ(*cp, 0xE000 + pointer - 8836);
                ++private_use;
                continue;
            }
            ++mapped;
            sum += *cp;
            weighted += pointer * *cp;
        }
    }
    // 31 + 29 lead bytes times 188 trail bytes.
    EXPECT_EQ(pointer, 11280u);
    // Ten lead bytes, 0xF0 to 0xF9, times 188.
    EXPECT_EQ(private_use, 1880u);
    // Counts pointers that map to something, not distinct characters.
    EXPECT_EQ(mapped, 7724u);
    EXPECT_EQ(sum, 223985720u);
    EXPECT_EQ(weighted, 1138230411823u);
}

TEST(DecodeUtf8, EveryBranch) {
    // The number of replacements depends on how far a sequence was still valid. E2 82 is a good
    // start cut short, so it gives one; in E0 80 80 the second byte is already impossible after
    // E0, so each of the three bytes is an error of its own. A byte that breaks a sequence is not
    // consumed: F0 9F 98 41 keeps its final 0x41.
    const std::vector<DecodeCase> kCases = {
        {"empty", {}, U""},
        {"ASCII", {0x00, 0x41, 0x7F}, {0x00, 0x41, 0x7F}},
        {"two bytes, lowest", {0xC2, 0x80}, {0x80}},
        {"two bytes, highest", {0xDF, 0xBF}, {0x7FF}},
        {"three bytes after E0", {0xE0, 0xA0, 0x80}, {0x800}},
        {"three bytes before the surrogates", {0xED, 0x9F, 0xBF}, {0xD7FF}},
        {"three bytes after the surrogates", {0xEE, 0x80, 0x80}, {0xE000}},
        {"byte-order mark is text here", {0xEF, 0xBB, 0xBF}, {0xFEFF}},
        {"four bytes after F0", {0xF0, 0x90, 0x80, 0x80}, {0x10000}},
        {"four bytes, emoji", {0xF0, 0x9F, 0x98, 0x80}, {0x1F600}},
        {"four bytes, highest", {0xF4, 0x8F, 0xBF, 0xBF}, {0x10FFFF}},
        {"lone continuation", {0x80}, {R}},
        {"two lone continuations", {0x80, 0xBF}, {R, R}},
        {"overlong C0 80", {0xC0, 0x80}, {R, R}},
        {"overlong C1 BF", {0xC1, 0xBF}, {R, R}},
        {"overlong E0 80 80", {0xE0, 0x80, 0x80}, {R, R, R}},
        {"overlong E0 9F BF", {0xE0, 0x9F, 0xBF}, {R, R, R}},
        {"surrogate ED A0 80", {0xED, 0xA0, 0x80}, {R, R, R}},
        {"overlong F0 80 80 80", {0xF0, 0x80, 0x80, 0x80}, {R, R, R, R}},
        {"above U+10FFFF F4 90 80 80", {0xF4, 0x90, 0x80, 0x80}, {R, R, R, R}},
        {"lead F5", {0xF5, 0x80}, {R, R}},
        {"five-byte lead", {0xF8, 0x88, 0x80, 0x80, 0x80}, {R, R, R, R, R}},
        {"six-byte lead", {0xFC, 0x84}, {R, R}},
        {"FE and FF", {0xFE, 0xFF}, {R, R}},
        {"two-byte lead at the end", {0x41, 0xC2}, {0x41, R}},
        {"three-byte sequence cut at the end", {0xE2, 0x82}, {R}},
        {"four-byte sequence cut at the end", {0xF0, 0x9F, 0x98}, {R}},
        {"cut sequence, then ASCII", {0xF0, 0x9F, 0x98, 0x41}, {R, 0x41}},
        {"cut sequence, then a whole one", {0xE2, 0x82, 0xE2, 0x82, 0xAC}, {R, 0x20AC}},
        {"lead, then a lead", {0xC2, 0xC2, 0x80}, {R, 0x80}},
        {"E0 with a good second but bad third", {0xE0, 0xA0, 0x41}, {R, 0x41}},
        {"F4 with a good second and third, bad fourth", {0xF4, 0x8F, 0xBF, 0xC0}, {R, R}},
    };
    check_cases(decode_utf8, kCases);
}

TEST(DecodeUtf16le, EveryBranch) {
    // A unit that fails to pair is read again, so in 3D D8 3D D8 00 DE the first D83D gives U+FFFD
    // and the second still pairs with DE00: 0x10000 + (0x3D << 10) + 0x200 = U+1F600. At the end
    // of input, a pending surrogate and an odd byte together count as one error.
    const std::vector<DecodeCase> kCases = {
        {"empty", {}, U""},
        {"ASCII and U+0000", {0x41, 0x00, 0x00, 0x00}, {0x41, 0x00}},
        {"BMP character", {0x42, 0x30}, {0x3042}},
        {"byte-order mark is text here", {0xFF, 0xFE}, {0xFEFF}},
        {"last unit before the surrogates", {0xFF, 0xD7}, {0xD7FF}},
        {"first unit after the surrogates", {0x00, 0xE0}, {0xE000}},
        {"surrogate pair", {0x3D, 0xD8, 0x00, 0xDE}, {0x1F600}},
        {"highest pair", {0xFF, 0xDB, 0xFF, 0xDF}, {0x10FFFF}},
        {"lone trailing surrogate", {0x00, 0xDC}, {R}},
        {"leading surrogate then a non-surrogate, which is kept",
         {0x3D, 0xD8, 0x41, 0x00},
         {R, 0x41}},
        {"leading surrogate then a leading surrogate that pairs",
         {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
         {R, 0x1F600}},
        {"trailing then leading surrogate", {0x00, 0xDE, 0x3D, 0xD8}, {R, R}},
        {"leading surrogate at the end", {0x41, 0x00, 0x3D, 0xD8}, {0x41, R}},
        {"lone trailing byte", {0x41}, {R}},
        {"text, then a lone byte", {0x41, 0x00, 0x42}, {0x41, R}},
        {"leading surrogate and a lone byte: one error", {0x3D, 0xD8, 0x41}, {R}},
    };
    check_cases(decode_utf16le, kCases);
}

TEST(DecodeUtf16be, EveryBranch) {
    // Both byte orders share one decoding loop and differ just in how two bytes form a unit, so
    // this table is shorter. In D8 3D 00 41 the last two bytes are put back after the error and
    // read again in the same order, giving U+0041.
    const std::vector<DecodeCase> kCases = {
        {"empty", {}, U""},
        {"ASCII and U+0000", {0x00, 0x41, 0x00, 0x00}, {0x41, 0x00}},
        {"BMP character", {0x30, 0x42}, {0x3042}},
        {"byte-order mark is text here", {0xFE, 0xFF}, {0xFEFF}},
        {"surrogate pair", {0xD8, 0x3D, 0xDE, 0x00}, {0x1F600}},
        {"lone trailing surrogate", {0xDC, 0x00}, {R}},
        {"leading surrogate then a non-surrogate, which is kept",
         {0xD8, 0x3D, 0x00, 0x41},
         {R, 0x41}},
        {"leading surrogate then a leading surrogate that pairs",
         {0xD8, 0x3D, 0xD8, 0x3D, 0xDE, 0x00},
         {R, 0x1F600}},
        {"leading surrogate at the end", {0xD8, 0x3D}, {R}},
        {"lone trailing byte", {0x00, 0x41, 0x30}, {0x41, R}},
    };
    check_cases(decode_utf16be, kCases);
}

}  // namespace
}  // namespace quorvix::ps1
