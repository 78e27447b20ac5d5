/*
 * Checks card listing, name matching and picker parsing, including the exact error text. The
 * listing tests share a fixture that creates real files and links in a temporary directory and
 * reduces the result to file names. The other two need no files: find_match_by_name works on
 * made-up paths, and parse_selection on strings and a count. Both run through tables, with a trace
 * naming the failing row.
 */
#include "install/discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty temporary directory.
class CardFiles : public testing::Test {
  protected:
    void touch(const std::string& name) const { test::write_file(dir_ / name, "card"); }

    // Returns the file names in listed order. A failed listing is recorded as a test failure and
    // gives an empty vector, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    std::vector<std::string> listed(Emulator emu) const {
        auto cards = find_card_files(dir_, emu);
        EXPECT_TRUE(cards.has_value()) << cards.error().report();
        std::vector<std::string> out;
        if (!cards) return out;
        for (const fs::path& card : *cards) {
            EXPECT_EQ(card.parent_path(), dir_);
            out.push_back(card.filename().string());
        }
        return out;
    }

    test::TempDir temp_;
    // Refers to the path held by temp_, which must stay declared first because members are
    // initialized in declaration order.
    const fs::path& dir_ = temp_.path();
};

TEST_F(CardFiles, ListsOnlyThisEmulatorsCardsInNameOrder) {
    // The near misses each fail differently: ".srm" and "h" have no extension, "f.srmx" and "g.sr"
    // have the wrong length, and the backup's last extension is "quorvix-bak".
    for (const char* name :
         {"b.srm", "A.srm", "a.SRM", "c.mcd", "e.srm.quorvix-bak", ".srm", "f.srmx", "g.sr", "h",
          ".tmpAb12cD", "x.Mcd", "\xC3\xA9.srm", "Z.srm"}) {
        touch(name);
    }
    fs::create_directory(dir_ / "d.srm");
    fs::create_directory(dir_ / "sub");
    // Of the three links only this one leads to a regular file, and it is listed under its own
    // name, not its target's.
    fs::create_symlink("b.srm", dir_ / "link.srm");
    fs::create_symlink("missing.srm", dir_ / "dangling.srm");
    fs::create_symlink("sub", dir_ / "dirlink.srm");

    // Byte order puts capitals (0x41 to 0x5A) before small letters, and 0xC3 after both; a
    // comparison of signed bytes would put that name first.
    EXPECT_EQ(
        listed(Emulator::RetroArch),
        (std::vector<std::string>{"A.srm", "Z.srm", "a.SRM", "b.srm", "link.srm", "\xC3\xA9.srm"}));
    EXPECT_EQ(listed(Emulator::DuckStation), (std::vector<std::string>{"c.mcd", "x.Mcd"}));
}

TEST_F(CardFiles, EmptyDirectoryListsNothing) { EXPECT_TRUE(listed(Emulator::RetroArch).empty()); }

TEST_F(CardFiles, UnreadableDirectoryIsAnError) {
    const fs::path missing = dir_ / "missing";
    auto cards = find_card_files(missing, Emulator::RetroArch);
    ASSERT_FALSE(cards.has_value());
    // The second line is the POSIX system message for the failed call, so this expectation is tied
    // to such a platform.
    EXPECT_EQ(cards.error().lines(), (std::vector<std::string>{"reading " + missing.string(),
                                                               "No such file or directory"}));

    touch("plain");
    cards = find_card_files(dir_ / "plain", Emulator::RetroArch);
    ASSERT_FALSE(cards.has_value());
    EXPECT_EQ(
        cards.error().lines(),
        (std::vector<std::string>{"reading " + (dir_ / "plain").string(), "Not a directory"}));
}

TEST(FindMatchByName, ComparesFileStemsExactly) {
    // The third card has the same stem as the first, so the matches below also show that the
    // earlier entry wins.
    const std::vector<fs::path> cards = {"/s/Sample Quest (USA).srm", "/s/Sample Racer (USA).srm",
                                         "/s/Sample Quest (USA).SRM"};
    struct Case {
        const char* typed;
        const char* match;  // nullptr: none
    };
    // Directories and the typed extension are ignored, but the stem must be equal in full: there
    // is no prefix match and no case folding. The backup name keeps the stem "Sample Quest
    // (USA).srm", which no card has.
    static const Case kCases[] = {
        {"Sample Quest (USA).mcd", "/s/Sample Quest (USA).srm"},
        {"Sample Quest (USA)", "/s/Sample Quest (USA).srm"},
        {"elsewhere/Sample Racer (USA).gme", "/s/Sample Racer (USA).srm"},
        {"Sample Quest (USA).srm.quorvix-bak", nullptr},
        {"sample quest (usa).srm", nullptr},
        {"Sample", nullptr},
        {"Sample Quest", nullptr},
        {"", nullptr},
        {"dir/", nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        const auto match = find_match_by_name(c.typed, cards);
        if (c.match == nullptr) {
            EXPECT_EQ(match, std::nullopt);
        } else {
            EXPECT_EQ(match, fs::path(c.match));
        }
    }
    EXPECT_EQ(find_match_by_name("Sample Quest (USA)", {}), std::nullopt);
}

TEST(ParseSelection, ReadsAnUnsignedNumberInRange) {
    struct Case {
        std::string answer;
        std::size_t count;
        std::optional<std::size_t> index;  // nothing: refused with `message`
        std::string message;
    };
    // An added zero makes ten times the largest size_t. With 64 bits that overflows the parser;
    // with 32 bits it parses but fails the size_t range check. The message is the same either way.
    const std::string too_large = std::to_string(std::numeric_limits<std::size_t>::max()) + "0";
    // Refusals come in two forms: text that gives no usable number is only quoted, while a number
    // outside 1 to count also gets the "pick" hint. The largest size_t still parses and so belongs
    // to the second form. In the row with "002", the tab, the ideographic space U+3000 and the
    // newline are trimmed and the leading zeros ignored, leaving 2 and thus index 1.
    const Case kCases[] = {
        {"2", 3, 1, ""},
        {" 2 ", 3, 1, ""},
        {"+2", 3, 1, ""},
        {"2\n", 3, 1, ""},
        {"2\r\n", 3, 1, ""},
        {"\t002\xE3\x80\x80\n", 3, 1, ""},
        {"1", 1, 0, ""},
        {"3", 3, 2, ""},
        {"0", 3, std::nullopt, "invalid selection '0': pick 1..=3"},
        {"9", 3, std::nullopt, "invalid selection '9': pick 1..=3"},
        {"9\n", 3, std::nullopt, "invalid selection '9': pick 1..=3"},
        {"1", 0, std::nullopt, "invalid selection '1': pick 1..=0"},
        {std::to_string(std::numeric_limits<std::size_t>::max()), 3, std::nullopt,
         "invalid selection '" + std::to_string(std::numeric_limits<std::size_t>::max()) +
             "': pick 1..=3"},
        {"-1", 3, std::nullopt, "invalid selection '-1'"},
        {"2.0", 3, std::nullopt, "invalid selection '2.0'"},
        {"two\n", 3, std::nullopt, "invalid selection 'two'"},
        {"", 3, std::nullopt, "invalid selection ''"},
        {"  \r\n", 3, std::nullopt, "invalid selection ''"},
        {"+", 3, std::nullopt, "invalid selection '+'"},
        {"++2", 3, std::nullopt, "invalid selection '++2'"},
        {"0x2", 3, std::nullopt, "invalid selection '0x2'"},
        {"1 2", 3, std::nullopt, "invalid selection '1 2'"},
        {"\xEF\xBC\x92", 3, std::nullopt, "invalid selection '\xEF\xBC\x92'"},  // full-width 2
        {too_large, 3, std::nullopt, "invalid selection '" + too_large + "'"},
    };
    for (const Case& c : kCases) {
        // PrintToString escapes line ends and tabs, so rows that differ only in white space can be
        // told apart.
        SCOPED_TRACE(testing::PrintToString(c.answer));
        auto index = parse_selection(c.answer, c.count);
        if (c.index) {
            ASSERT_TRUE(index.has_value()) << index.error().report();
            EXPECT_EQ(*index, *c.index);
        } else {
            ASSERT_FALSE(index.has_value());
            // The message quotes the trimmed answer, so "9\n" is reported as '9', and there is no
            // context line around it.
            EXPECT_EQ(index.error().lines(), std::vector<std::string>{c.message});
        }
    }
}

}  // namespace
}  // namespace quorvix::install
