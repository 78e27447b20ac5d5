/*
 * Drives the model with scripted keys and checks the state and the effect that come back, with no
 * terminal or file involved. press() feeds the keys to update() one by one and keeps only the last
 * effect. The table tests build a fresh model for each row, so rows do not depend on one another.
 * opened(), done() and completed() are called directly with made-up outcomes, in place of the
 * command that would run the effect.
 */
#include "browse/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix::browse {
namespace {

using tui::Key;
using tui::KeyKind;

Key ch(char32_t c) { return Key{KeyKind::Char, c}; }
Key key(KeyKind kind) { return Key{kind, 0}; }

SaveRow save(std::size_t slot, std::string name, bool deleted = false) {
    SaveRow row;
    row.info.slot_index = slot;
    row.info.name = std::move(name);
    row.info.deleted = deleted;
    row.info.blocks = 1;
    row.export_name = row.info.name + ".mcs";
    return row;
}

// Card A holds three saves, card B one that shares a name with A's second.
Model two_cards() {
    // The slots 0, 1 and 4 leave a gap, so the third row has index 2 but slot 4, and a mix-up of
    // row and slot shows in the effects.
    Card a{
        "a.mcd",
        "raw",
        {save(0, "BASLUS-00001AAA"), save(1, "BASLUS-00002BBB"), save(4, "BASLUS-00003CCC", true)},
        12,
        {},
        {}};
    Card b{"b.gme", "DexDrive", {save(0, "BASLUS-00002BBB")}, 14, {}, {}};
    return with_cards({std::move(a), std::move(b)});
}

// Sends `keys` one after the other; the effect of the last.
Effect press(Model& model, const std::vector<Key>& keys) {
    // Earlier effects are overwritten, so a case sees only what its last key caused; no keys give
    // an empty effect. The model is updated in place for the checks that follow.
    Effect last;
    for (const Key& k : keys) {
        auto [next, effect] = update(model, k);
        model = std::move(next);
        last = std::move(effect);
    }
    return last;
}

TEST(BrowseModel, MovementKeys) {
    // Card A has three rows, so its last index is 2. PageDown adds the default page_rows of 10 to
    // 0 and is clamped to 2; PageUp from 2 gives -8 and is clamped to 0.
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::size_t active;
        std::size_t selected;  // in the active pane
    } cases[] = {
        {"down", {key(KeyKind::Down)}, 0, 1},
        {"down past the end stops",
         {key(KeyKind::Down), key(KeyKind::Down), key(KeyKind::Down)},
         0,
         2},
        {"up at the top stops", {key(KeyKind::Up)}, 0, 0},
        {"end", {key(KeyKind::End)}, 0, 2},
        {"end then home", {key(KeyKind::End), key(KeyKind::Home)}, 0, 0},
        {"page down by page_rows, clamped", {key(KeyKind::PageDown)}, 0, 2},
        {"page up", {key(KeyKind::End), key(KeyKind::PageUp)}, 0, 0},
        {"tab switches panes", {key(KeyKind::Tab)}, 1, 0},
        {"tab twice comes back", {key(KeyKind::Tab), key(KeyKind::Tab)}, 0, 0},
        {"back tab", {key(KeyKind::BackTab)}, 1, 0},
        {"right, left", {key(KeyKind::Right), key(KeyKind::Left)}, 0, 0},
        {"right", {key(KeyKind::Right)}, 1, 0},
        {"each pane keeps its selection",
         {key(KeyKind::Down), key(KeyKind::Tab), key(KeyKind::Tab)},
         0,
         1},
        {"other keys move nothing", {ch(U'x'), key(KeyKind::Enter), key(KeyKind::Resize)}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = two_cards();
        EXPECT_EQ(press(model, c.keys), Effect{});
        EXPECT_EQ(model.active, c.active);
        // Read from the pane that ended up active: after one Tab this is B's own index, not A's.
        EXPECT_EQ(model.panes[model.active].selected, c.selected);
        EXPECT_EQ(model.mode, Mode::Normal);
    }
}

TEST(BrowseModel, EffectsChosen) {
    // An Effect here lists kind, pane, slot, text and overwrite. B's save has a name that A holds
    // too, so c from the second pane needs a y and comes back with source pane 1 and overwrite
    // true. Undelete after End gives slot 4, not row 2. In the o case three Backspaces turn
    // "b.gme" into "b.", and the typed letters make it "b.mcr".
    const struct {
        const char* name;
        std::vector<Key> keys;
        Effect effect;
        Mode mode;
    } cases[] = {
        {"c copies the selected save",
         {ch(U'c')},
         {EffectKind::Copy, 0, 0, "", false},
         Mode::Normal},
        {"m moves it", {ch(U'm')}, {EffectKind::Move, 0, 0, "", false}, Mode::Normal},
        {"c from the second pane",
         {key(KeyKind::Tab), ch(U'c'), ch(U'y')},
         {EffectKind::Copy, 1, 0, "", true},
         Mode::Normal},
        {"c of a name the other card has asks first",
         {key(KeyKind::Down), ch(U'c')},
         {},
         Mode::Asking},
        {"and y copies over it",
         {key(KeyKind::Down), ch(U'c'), ch(U'y')},
         {EffectKind::Copy, 0, 1, "", true},
         Mode::Normal},
        {"m asks the same",
         {key(KeyKind::Down), ch(U'm'), ch(U'Y')},
         {EffectKind::Move, 0, 1, "", true},
         Mode::Normal},
        {"d asks", {ch(U'd')}, {}, Mode::Asking},
        {"d, n deletes nothing", {ch(U'd'), ch(U'n')}, {}, Mode::Normal},
        {"d, Esc deletes nothing", {ch(U'd'), key(KeyKind::Escape)}, {}, Mode::Normal},
        {"d, a resize keeps asking", {ch(U'd'), key(KeyKind::Resize)}, {}, Mode::Asking},
        {"d, y deletes", {ch(U'd'), ch(U'y')}, {EffectKind::Delete, 0, 0, "", false}, Mode::Normal},
        {"u undeletes",
         {key(KeyKind::End), ch(U'u')},
         {EffectKind::Undelete, 0, 4, "", false},
         Mode::Normal},
        {"r types a name", {ch(U'r')}, {}, Mode::Typing},
        {"r, Enter renames to the line",
         {ch(U'r'), key(KeyKind::Backspace), ch(U'Z'), key(KeyKind::Enter)},
         {EffectKind::Rename, 0, 0, "BASLUS-00001AAZ", false},
         Mode::Normal},
        {"r, Esc renames nothing", {ch(U'r'), key(KeyKind::Escape)}, {}, Mode::Normal},
        {"e exports to the default name",
         {ch(U'e'), key(KeyKind::Enter)},
         {EffectKind::Export, 0, 0, "BASLUS-00001AAA.mcs", false},
         Mode::Normal},
        {"o opens a card in this pane",
         {key(KeyKind::Tab), ch(U'o'), key(KeyKind::Backspace), key(KeyKind::Backspace),
          key(KeyKind::Backspace), ch(U'm'), ch(U'c'), ch(U'r'), key(KeyKind::Enter)},
         {EffectKind::Open, 1, 0, "b.mcr", false},
         Mode::Normal},
        {"Tab on the open line completes",
         {ch(U'o'), key(KeyKind::Tab)},
         {EffectKind::Complete, 0, 0, "", false},
         Mode::Typing},
        {"Tab on the rename line is no completion",
         {ch(U'r'), key(KeyKind::Tab)},
         {},
         Mode::Typing},
        {"? shows help", {ch(U'?')}, {}, Mode::Help},
        {"any key leaves help", {ch(U'?'), ch(U'q')}, {}, Mode::Normal},
        {"l reads the cards again", {ch(U'l')}, effect_of(EffectKind::Reread), Mode::Normal},
        {"q quits", {ch(U'q')}, effect_of(EffectKind::Quit), Mode::Normal},
        {"Ctrl-C quits", {key(KeyKind::CtrlC)}, effect_of(EffectKind::Quit), Mode::Normal},
        {"Ctrl-C quits while typing",
         {ch(U'r'), key(KeyKind::CtrlC)},
         effect_of(EffectKind::Quit),
         Mode::Typing},
        {"q while typing is a letter", {ch(U'r'), ch(U'q')}, {}, Mode::Typing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = two_cards();
        EXPECT_EQ(press(model, c.keys), c.effect);
        // An empty effect can mean a question, a line being typed or a cancelled change, so the
        // mode is checked beside it.
        EXPECT_EQ(model.mode, c.mode);
    }
}

TEST(BrowseModel, QuestionsAndRefusalsSayWhat) {
    // A decline names the card that would have changed: A's for the delete, B's for the copy,
    // since a copy writes to the other pane.
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::string question;
        std::string message;
    } cases[] = {
        {"delete", {ch(U'd')}, "Delete BASLUS-00001AAA from a.mcd? (y/n)", ""},
        {"delete declined", {ch(U'd'), ch(U'n')}, "", "delete cancelled; 'a.mcd' unchanged"},
        {"copy over a save",
         {key(KeyKind::Down), ch(U'c')},
         "Save BASLUS-00002BBB already exists on b.gme, overwrite it with the one from a.mcd? "
         "(y/n)",
         ""},
        {"copy declined",
         {key(KeyKind::Down), ch(U'c'), ch(U'x')},
         "",
         "import cancelled; 'b.gme' unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = two_cards();
        EXPECT_EQ(press(model, c.keys), Effect{});
        // An answered question keeps its text in the model, so rows that go on past the answer
        // leave `question` empty and skip this check.
        if (!c.question.empty()) {
            EXPECT_EQ(model.question, c.question);
        }
        EXPECT_EQ(model.message, c.message);
    }
}

TEST(BrowseModel, KeysThatNeedWhatIsNotThere) {
    Model one = with_cards({Card{"a.mcd", "raw", {save(0, "BASLUS-00001AAA")}, 14, {}, {}}});
    EXPECT_EQ(press(one, {ch(U'c')}), Effect{});
    EXPECT_EQ(one.message, kNoOtherCard);

    // Two panes let c and m get past the check for a second card, so all six keys reach the one
    // for a selected save.
    Model empty =
        with_cards({Card{"a.mcd", "raw", {}, 15, {}, {}}, Card{"b.mcd", "raw", {}, 15, {}, {}}});
    for (char32_t k : {U'c', U'm', U'd', U'u', U'r', U'e'}) {
        SCOPED_TRACE(static_cast<char>(k));
        Model model = empty;
        EXPECT_EQ(press(model, {ch(k)}), Effect{});
        EXPECT_EQ(model.message, kNoSave);
        EXPECT_EQ(model.mode, Mode::Normal);
    }

    // Both `file` fields are empty here, so the match comes from the path alone. The saves share a
    // name, so without that match c would ask a question and return an empty effect too; the
    // message tells the two apart.
    Model same = with_cards({Card{"a.mcd", "raw", {save(0, "BASLUS-00001AAA")}, 14, {}, {}},
                             Card{"a.mcd", "raw", {save(0, "BASLUS-00001AAA")}, 14, {}, {}}});
    EXPECT_EQ(press(same, {ch(U'c')}), Effect{});
    EXPECT_EQ(same.message, "both panes show a.mcd; nothing to copy");

    // Two spellings of one file: moving a save onto itself would delete it.
    Model spelt =
        with_cards({Card{"a.mcd", "raw", {save(0, "BASLUS-00001AAA")}, 14, {}, "/cards/a.mcd"},
                    Card{"./a.mcd", "raw", {save(0, "BASLUS-00001AAA")}, 14, {}, "/cards/a.mcd"}});
    // The paths differ and the equal `file` decides; the message shows the active pane's spelling.
    EXPECT_EQ(press(spelt, {ch(U'm')}), Effect{});
    EXPECT_EQ(spelt.message, "both panes show a.mcd; nothing to copy");
}

TEST(BrowseModel, LineEditing) {
    // The cursor is a byte offset. After the 15 bytes of the name, U+00E9 takes two and ends at
    // 17. U+3042 takes three and ends at 18; Left goes back to 15, and x moves the cursor to 16.
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::string text;
        std::size_t cursor;
    } cases[] = {
        {"starts with the save's name, cursor at the end", {}, "BASLUS-00001AAA", 15},
        {"backspace", {key(KeyKind::Backspace)}, "BASLUS-00001AA", 14},
        {"home, type", {key(KeyKind::Home), ch(U'x')}, "xBASLUS-00001AAA", 1},
        {"backspace at the start",
         {key(KeyKind::Home), key(KeyKind::Backspace)},
         "BASLUS-00001AAA",
         0},
        {"delete at the start", {key(KeyKind::Home), key(KeyKind::Delete)}, "ASLUS-00001AAA", 0},
        {"delete at the end", {key(KeyKind::Delete)}, "BASLUS-00001AAA", 15},
        {"left, type", {key(KeyKind::Left), ch(U'-')}, "BASLUS-00001AA-A", 15},
        {"right at the end", {key(KeyKind::Right)}, "BASLUS-00001AAA", 15},
        {"a character of two bytes", {ch(U'\u00e9')}, "BASLUS-00001AAA\xc3\xa9", 17},
        {"and backspace takes it whole",
         {ch(U'\u00e9'), key(KeyKind::Backspace)},
         "BASLUS-00001AAA",
         15},
        {"left steps over it whole",
         {ch(U'\u3042'), key(KeyKind::Left), ch(U'x')},
         "BASLUS-00001AAAx\xe3\x81\x82",
         16},
        {"end", {key(KeyKind::Home), key(KeyKind::End)}, "BASLUS-00001AAA", 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = two_cards();
        // The r comes first to open the line on the selected save's name, which the row's keys
        // then edit.
        std::vector<Key> keys{ch(U'r')};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        EXPECT_EQ(press(model, keys), Effect{});
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(model.line, (LineEdit{c.text, c.cursor}));
    }
}

TEST(BrowseModel, ReadingACardAgainKeepsTheSelectedSlot) {
    Model model = two_cards();
    (void)press(model, {key(KeyKind::End)});  // slot 5
    // The selection was on slot index 4. This card has slots 0 and 3, so the last one not after 4
    // is row 1.
    Card fewer{"a.mcd", "raw", {save(0, "BASLUS-00001AAA"), save(3, "BASLUS-00004DDD")},
               13,      {},    {}};
    model = opened(std::move(model), 0, fewer);
    EXPECT_EQ(model.panes[0].selected, 1u);  // the save before where it was
    model = opened(std::move(model), 0, Card{"a.mcd", "raw", {}, 15, {}, {}});
    EXPECT_EQ(model.panes[0].selected, 0u);
    // Index 0 on an empty card selects nothing, hence the null pointer.
    EXPECT_EQ(selected_save(model, 0), nullptr);
}

TEST(BrowseModel, ChoosingCards) {
    Model model = choosing({"cards/x.mcr", "cards/y.mcr"});
    // Nothing is open yet, so the pane asked for is 0, the number of panes, and opened() adds it.
    EXPECT_EQ(press(model, {key(KeyKind::Down), key(KeyKind::Enter)}),
              (Effect{EffectKind::Open, 0, 0, "cards/y.mcr", false}));
    model = opened(std::move(model), 0, Card{"cards/y.mcr", "raw", {}, 15, {}, {}});
    EXPECT_EQ(model.mode, Mode::Choosing);  // a second card may be chosen
    EXPECT_EQ(model.message, kSecondCard);
    // The choice is still 1 from before, so Up brings it back to 0. One pane is open now, so the
    // effect asks for pane 1.
    EXPECT_EQ(press(model, {key(KeyKind::Up), key(KeyKind::Enter)}),
              (Effect{EffectKind::Open, 1, 0, "cards/x.mcr", false}));
    model = opened(std::move(model), 1, Card{"cards/x.mcr", "raw", {}, 15, {}, {}});
    EXPECT_EQ(model.mode, Mode::Normal);
    EXPECT_EQ(model.panes.size(), 2u);
    // Adding the second pane made it active; leaving the chooser makes the first one active again.
    EXPECT_EQ(model.active, 0u);

    Model alone = choosing({"x.mcr", "y.mcr"});
    (void)press(alone, {key(KeyKind::Enter)});
    alone = opened(std::move(alone), 0, Card{"x.mcr", "raw", {}, 15, {}, {}});
    // Escape has two meanings in the chooser: with a card open it ends choosing, and with none, as
    // below, it quits.
    EXPECT_EQ(press(alone, {key(KeyKind::Escape)}), Effect{});
    EXPECT_EQ(alone.mode, Mode::Normal);

    Model none = choosing({"x.mcr"});
    EXPECT_EQ(press(none, {key(KeyKind::Escape)}), effect_of(EffectKind::Quit));
    Model quit = choosing({"x.mcr"});
    EXPECT_EQ(press(quit, {ch(U'q')}), effect_of(EffectKind::Quit));
}

TEST(BrowseModel, DoneShowsTheLinesOrTheError) {
    // A warning among the lines does not make the message an error; only the flag does.
    Model model = done(two_cards(), {"warning: w", "Deleted X (1 block(s)), 15 of 15 free"}, false);
    EXPECT_EQ(model.message, "warning: w; Deleted X (1 block(s)), 15 of 15 free");
    EXPECT_FALSE(model.message_is_error);
    model = done(std::move(model), {"Error: no save named 'X'"}, true);
    EXPECT_TRUE(model.message_is_error);
}

TEST(BrowseModel, Completion) {
    // Only the part after the last separator is replaced, so "cards/ca" keeps "cards/". The two
    // three-byte names differ in their third byte alone, and the two bytes they share are no whole
    // character, so the line ends up empty. Several matches are listed with two spaces between
    // them, while a single one leaves no message.
    const struct {
        const char* name;
        std::string typed;
        std::vector<std::string> names;
        std::string text;
        std::string message;
    } cases[] = {
        {"one name", "cards/ca", {"card.mcd"}, "cards/card.mcd", ""},
        {"a directory", "ca", {"cards/"}, "cards/", ""},
        {"several: their common start, listed",
         "c",
         {"card1.mcd", "card2.mcd"},
         "card",
         "card1.mcd  card2.mcd"},
        {"a common start cut inside a character",
         "",
         {"\xe3\x81\x82", "\xe3\x81\x84"},
         "",
         "\xe3\x81\x82  \xe3\x81\x84"},
        {"none leaves the line", "zz", {}, "zz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = two_cards();
        // completed() changes nothing unless an Open line is being typed, so that state is set by
        // hand.
        model.mode = Mode::Typing;
        model.prompt = Prompt::Open;
        model.line = LineEdit{c.typed, c.typed.size()};
        model = completed(std::move(model), c.names);
        EXPECT_EQ(model.line, (LineEdit{c.text, c.text.size()}));
        EXPECT_EQ(model.message, c.message);
    }
}

}  // namespace
}  // namespace quorvix::browse
