/*
 * Drives the whole browser without a real terminal. Each test writes two cards into a temporary
 * directory, runs browse_on() on a terminal that plays back scripted keys, and then compares the
 * files byte for byte and searches what was written for messages. The scripts that reach the
 * screen end with "q", because running out of steps is a read error that makes browse_on() fail.
 */
#include "commands/browse.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "os.h"
#include "ps1/card.h"
#include "ps1/import.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
namespace {

namespace fs = std::filesystem;

// A terminal that types what a test gives it, a step at a time (each step
// may first do something to the files), and keeps everything written.
class ScriptedTerminal : public os::Terminal {
  public:
    struct Step {
        std::string bytes;
        std::function<void()> before = {};
    };

    explicit ScriptedTerminal(std::deque<Step> steps) : steps_(std::move(steps)) {}

    [[nodiscard]] std::pair<int, int> size() const override { return {80, 24}; }

    Result<void> write(std::string_view bytes) override {
        written += bytes;
        return {};
    }

    // The timeout is ignored, so steps never wait. `before` runs when the browser asks for the
    // next input, which is after the previous step's keys have been handled and drawn.
    Result<Input> read(int /*timeout_ms*/) override {
        if (steps_.empty()) return fail("the script ran out");
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step.before) step.before();
        return Input{std::move(step.bytes), false};
    }

    std::string written;

  private:
    std::deque<Step> steps_;
};

// Starts from a blank card, so slots not named by a spec stay free.
Bytes card_of(const std::vector<ps1::SaveSpec>& saves) {
    Bytes card = ps1::blank_card();
    for (const ps1::SaveSpec& save : saves) ps1::write_save(card, save);
    return card;
}

// Two cards in a directory made the working one, so that the screen names
// them as short as "a.mcd".
struct Cards {
    test::TempDir temp;
    // Must follow `temp`, whose path it needs, and come before the files are written by relative
    // name. Members are destroyed in reverse, so this goes before the directory it stands in.
    test::InDirectory here{temp.path()};
    fs::path a = "a.mcd";
    fs::path b = "b.mcd";
    Bytes a_bytes;
    Bytes b_bytes;

    Cards(Bytes in_a, Bytes in_b) : a_bytes(std::move(in_a)), b_bytes(std::move(in_b)) {
        test::write_file(a, a_bytes);
        test::write_file(b, b_bytes);
    }

    Browse command() const {
        return Browse{os::path_string(a), os::path_string(b), true, true, "never"};
    }
};

Result<void> browse(const Cards& cards, ScriptedTerminal& terminal) {
    return browse_on(terminal, cards.command(), tui::ColourDepth::None);
}

TEST(BrowseCommand, CopyWritesTheOtherCardAsImportDoes) {
    Cards cards(card_of({ps1::named_save("SAVE0001", {0}), ps1::named_save("SAVE0002", {1, 2})}),
                card_of({}));
    // The escape sequence is the down arrow, which moves from SAVE0001 to SAVE0002 in slot index
    // 1, the index given to import_slot below. On the blank card its two blocks land in slots 1
    // and 2.
    ScriptedTerminal terminal({{"\x1b[B"}, {"c"}, {"q"}});
    ASSERT_TRUE(browse(cards, terminal));
    Bytes expected = cards.b_bytes;
    auto imported = ps1::import_slot(expected, cards.a_bytes, 1, false, std::nullopt);
    ASSERT_TRUE(imported);
    EXPECT_TRUE(test::read_file(cards.b) == imported->image);
    EXPECT_TRUE(test::read_file(cards.a) == cards.a_bytes);
    EXPECT_NE(terminal.written.find("Imported BASLUS-00001SAVE0002 (2 block(s), slot(s) 1, 2)"),
              std::string::npos);
}

TEST(BrowseCommand, AMoveWhoseCopyFailsDeletesNothing) {
    Cards cards(
        card_of({ps1::named_save("SAVE0001", {0, 1})}),
        card_of({ps1::named_save("FULL0001", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})}));
    ScriptedTerminal terminal({{"m"}, {"q"}});
    ASSERT_TRUE(browse(cards, terminal));
    EXPECT_TRUE(test::read_file(cards.a) == cards.a_bytes);
    EXPECT_TRUE(test::read_file(cards.b) == cards.b_bytes);
    EXPECT_NE(terminal.written.find("Error: not enough free slots"), std::string::npos);
    EXPECT_EQ(terminal.written.find("Deleted"), std::string::npos);
}

TEST(BrowseCommand, ACardChangedOutsideIsReadAgainNotChanged) {
    Cards cards(card_of({ps1::named_save("SAVE0001", {0}), ps1::named_save("SAVE0002", {1})}),
                card_of({}));
    const Bytes elsewhere = card_of({ps1::named_save("SAVE0002", {1})});
    // The file is replaced after "d" has put the question and before "y" answers it, so the change
    // is caught at the moment of deleting. SAVE0002 alone must survive in the file.
    ScriptedTerminal terminal({{"d"}, {"y", [&] { test::write_file(cards.a, elsewhere); }}, {"q"}});
    ASSERT_TRUE(browse(cards, terminal));
    EXPECT_TRUE(test::read_file(cards.a) == elsewhere);
    EXPECT_NE(terminal.written.find("a.mcd was changed by another program; read it again, "
                                    "nothing done"),
              std::string::npos);
}

TEST(BrowseCommand, DeleteAsksAndNoKeepsTheCard) {
    Cards cards(card_of({ps1::named_save("SAVE0001", {0})}), card_of({}));
    // The first question is answered no and the second yes, so one run covers both; the cancel
    // message shows that the first answer took effect.
    ScriptedTerminal terminal({{"d"}, {"n"}, {"d"}, {"y"}, {"q"}});
    ASSERT_TRUE(browse(cards, terminal));
    EXPECT_NE(terminal.written.find("Delete BASLUS-00001SAVE0001 from a.mcd? (y/n)"),
              std::string::npos);
    EXPECT_NE(terminal.written.find("delete cancelled"), std::string::npos);
    EXPECT_TRUE(test::read_file(cards.a) == ps1::blank_card());
}

TEST(BrowseCommand, ACardThatCannotBeReadIsRefusedBeforeTheScreen) {
    // The second card is too short to be one while the first is good, so this also shows that one
    // bad card is enough. Nothing is written, as start() fails before the loop begins.
    Cards cards(card_of({}), Bytes(100, 0));
    ScriptedTerminal terminal({{"q"}});
    EXPECT_FALSE(browse(cards, terminal));
    EXPECT_TRUE(terminal.written.empty());
}

}  // namespace
}  // namespace quorvix::commands
