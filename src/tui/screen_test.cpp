#include "tui/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvix::tui {
namespace {

// A style by its parts (designated initializers would leave some out).
Style style(Colour fg, Colour bg, bool bold, bool reverse = false, bool dim = false) {
    Style s;
    s.fg = fg;
    s.bg = bg;
    s.bold = bold;
    s.reverse = reverse;
    s.dim = dim;
    return s;
}
const Style kBold = style({}, {}, true);
const Style kReverse = style({}, {}, false, true);

// An 80x24 frame with a few lines of text, as a screen of the program might hold.
Frame sample() {
    Frame f(80, 24);
    f.put(0, 0, "memory card: one.mcr", kBold);
    for (int y = 2; y < 12; ++y) f.put(1, y, "01  BESLES-00000  A SAVE TITLE        1  ok");
    f.put(0, 23, "q quit  ? help");
    return f;
}

TEST(Diff, EqualFramesWriteNothing) {
    const Frame f = sample();
    for (auto depth : {ColourDepth::None, ColourDepth::Palette256, ColourDepth::TrueColour})
        EXPECT_EQ(diff(f, f, depth), "");
}

TEST(Diff, ARedrawAfterOneChangeWritesOnlyThatChange) {
    const Frame before = sample();
    Frame after = before;
    after.put(10, 5, "X");
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[6;11HX");

    // A style change: the SGR for the cell, back to the default after it.
    Frame styled = before;
    styled.put(10, 5, "X", style(rgb(255, 0, 0), {}, true));
    EXPECT_EQ(diff(before, styled, ColourDepth::TrueColour),
              "\x1b[6;11H\x1b[1;38;2;255;0;0mX\x1b[m");
    EXPECT_EQ(diff(before, styled, ColourDepth::Palette256), "\x1b[6;11H\x1b[1;38;5;196mX\x1b[m");
    EXPECT_EQ(diff(before, styled, ColourDepth::None), "\x1b[6;11H\x1b[1mX\x1b[m");
}

TEST(Diff, ChangesCloseTogetherRewriteTheCellsBetweenWhenThatIsShorter) {
    Frame before(20, 2);
    before.put(0, 0, "abcdefghijklmnop");
    Frame after = before;
    after.put(1, 0, "B");
    after.put(4, 0, "E");   // "cd" between: 2 bytes against "ESC[2C", 4
    after.put(14, 0, "O");  // 9 cells on: a move
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[1;2HBcdE\x1b[9CO");

    // Cells between in another style are moved over, not rewritten.
    Frame bold = before;
    bold.put(2, 0, "cd", kBold);
    Frame bold_after = bold;
    bold_after.put(1, 0, "B");
    bold_after.put(4, 0, "E");
    EXPECT_EQ(diff(bold, bold_after, ColourDepth::TrueColour), "\x1b[1;2HB\x1b[5GE");
}

TEST(Diff, MovesTheShortestWay) {
    Frame before(80, 24);
    Frame after = before;
    after.put(5, 3, "a");
    after.put(0, 4, "b");  // the next line's start: CR LF
    after.put(3, 6, "c");  // two down, two right: shorter absolutely
    after.put(70, 6, "d");  // far along the row: an absolute column
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[4;6Ha\r\nb\x1b[7;4Hc\x1b[71Gd");
}

TEST(Diff, AfterTheLastColumnTheCursorIsPlacedAbsolutely) {
    Frame before(10, 3);
    Frame after = before;
    after.put(9, 0, "x");
    after.put(0, 1, "y");
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[1;10Hx\x1b[2Hy");
}

TEST(Diff, ARowClearedToItsEndIsErased) {
    Frame before(40, 3);
    before.put(2, 1, "a line of text");
    Frame after(40, 3);
    after.put(2, 1, "a l");  // the same up to "l"
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[2;6H\x1b[K");
}

TEST(Diff, AnEmptyOrResizedBeforeRedrawsEverything) {
    Frame small(10, 2);
    small.put(0, 0, "hi", kReverse);
    small.put(3, 1, "yo");
    const std::string drawn = "\x1b[m\x1b[H\x1b[2J\x1b[7mhi\x1b[2;4H\x1b[myo";
    const std::string full = drawn + "\x1b[?25l";  // the cursor hidden, whatever it was
    EXPECT_EQ(diff(Frame(), small, ColourDepth::TrueColour), full);
    EXPECT_EQ(diff(Frame(11, 2), small, ColourDepth::TrueColour), full);
    EXPECT_EQ(diff(Frame(10, 3), small, ColourDepth::TrueColour), full);
    EXPECT_EQ(diff(small, Frame(), ColourDepth::TrueColour), "");
    // With a cursor to show: shown wherever `before` had it.
    Frame typing = small;
    typing.cursor(std::pair{7, 1});
    EXPECT_EQ(diff(Frame(), typing, ColourDepth::TrueColour), drawn + "\x1b[8G\x1b[?25h");
}

TEST(Diff, ColoursThatLookTheSameInTheDepthAreNoChange) {
    Frame before(10, 1);
    before.put(0, 0, "a", style(rgb(255, 0, 0), {}, false));
    Frame after(10, 1);
    after.put(0, 0, "a", style(rgb(250, 5, 5), {}, false));  // the same palette colour, 196
    EXPECT_EQ(diff(before, after, ColourDepth::Palette256), "");
    EXPECT_EQ(diff(before, after, ColourDepth::None), "");
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[H\x1b[38;2;250;5;5ma\x1b[m");
}

TEST(Diff, StyleChangesAreTheShorterOfTheChangeAndAReset) {
    Frame before(10, 1);
    Frame after(10, 1);
    const Colour blue = rgb(0, 0, 255);
    after.put(0, 0, "a", style(blue, {}, true, true));
    after.put(1, 0, "b", style(blue, {}, false, true));  // bold off: 22
    after.put(2, 0, "c", kReverse);              // default colour: 39
    after.put(3, 0, "d", style({}, blue, false, false, true));
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour),
              "\x1b[H\x1b[1;7;38;2;0;0;255ma\x1b[22mb\x1b[39mc\x1b[0;2;48;2;0;0;255md\x1b[m");
}

TEST(Diff, ShowsPlacesAndHidesTheCursor) {
    Frame before(20, 2);
    Frame typing = before;
    typing.put(0, 1, "name: ab");
    typing.cursor(std::pair{8, 1});
    EXPECT_EQ(diff(before, typing, ColourDepth::TrueColour), "\x1b[2Hname: ab\x1b[?25h");

    Frame more = typing;
    more.put(8, 1, "c");
    more.cursor(std::pair{9, 1});
    // The cursor stood at the typed line's end: no move before the letter.
    EXPECT_EQ(diff(typing, more, ColourDepth::TrueColour), "c");

    Frame done = more;
    done.cursor(std::nullopt);
    EXPECT_EQ(diff(more, done, ColourDepth::TrueColour), "\x1b[?25l");
}

TEST(Diff, WideCharactersAreWrittenOnceAndCountTwoColumns) {
    Frame before(10, 1);
    Frame after(10, 1);
    after.put(0, 0, "\xe3\x81\x82x");  // あ then x
    EXPECT_EQ(diff(before, after, ColourDepth::TrueColour), "\x1b[H\xe3\x81\x82x");
    // Overwriting its left half: the right half's cell is written too.
    Frame over = after;
    over.put(0, 0, "a");
    EXPECT_EQ(over.line(0), "a x       ");
    EXPECT_EQ(diff(after, over, ColourDepth::TrueColour), "\x1b[Ha ");
}

TEST(Palette, NearestOfTheCubeOrTheGreys) {
    struct Case {
        std::uint8_t r, g, b, index;
    };
    for (const Case c : std::vector<Case>{{0, 0, 0, 16},
                                          {255, 255, 255, 231},
                                          {255, 0, 0, 196},
                                          {95, 135, 175, 67},
                                          {100, 140, 170, 67},
                                          {128, 128, 128, 244},
                                          {8, 8, 8, 232},
                                          {238, 238, 238, 255},
                                          {30, 30, 40, 235}}) {
        EXPECT_EQ(palette_index(c.r, c.g, c.b), c.index)
            << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
}

TEST(Frame, PutClipsAndReturnsTheColumnAfter) {
    Frame f(6, 2);
    EXPECT_EQ(f.put(2, 0, "abcdef"), 6);
    EXPECT_EQ(f.line(0), "  abcd");
    EXPECT_EQ(f.put(0, 1, "ab"), 2);
    EXPECT_EQ(f.put(-2, 1, "xyz"), 1);
    EXPECT_EQ(f.line(1), "zb    ");
    EXPECT_EQ(f.put(0, 5, "off the frame"), 6);
    EXPECT_EQ(f.put(0, -1, "off the frame"), 6);
}

TEST(Frame, AWideCharacterThatDoesNotFitBecomesASpace) {
    Frame f(5, 1);
    EXPECT_EQ(f.put(0, 0, "ab\xe3\x81\x82\xe3\x81\x82"), 5);  // ab, one あ, then no room
    EXPECT_EQ(f.line(0), "ab\xe3\x81\x82 ");
    EXPECT_TRUE(f.at(3, 0).continuation);
    EXPECT_FALSE(f.at(4, 0).continuation);
    // Its right half alone at the left edge: a space too.
    EXPECT_EQ(f.put(-1, 0, "\xe3\x81\x82z"), 2);
    EXPECT_EQ(f.line(0), " z\xe3\x81\x82 ");
}

TEST(Frame, ControlCharactersNeverReachACell) {
    Frame f(12, 1);
    f.put(0, 0, "a\x1b[2Jb\tc\x7f\xc2\x9b\xe2\x80\xae\xff");
    EXPECT_EQ(f.line(0),
              "a\xe2\x90\x9b[2Jb\xe2\x90\x89"
              "c\xe2\x90\xa1\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Frame, ZeroWidthCharactersJoinTheCharacterBefore) {
    Frame f(4, 1);
    EXPECT_EQ(f.put(0, 0, "e\xcc\x81x"), 2);  // e, combining acute, x
    EXPECT_EQ(f.at(0, 0).text, "e\xcc\x81");
    EXPECT_EQ(f.at(1, 0).text, "x");
    f.put(3, 0, "\xcc\x81");  // nothing to join: dropped
    EXPECT_EQ(f.at(3, 0).text, " ");
}

TEST(Frame, FillClipsAndPairsWideCharacters) {
    Frame f(5, 3);
    f.fill(-1, 1, 4, 5, U'#', kReverse);
    EXPECT_EQ(f.line(0), "     ");
    EXPECT_EQ(f.line(1), "###  ");
    EXPECT_EQ(f.line(2), "###  ");
    EXPECT_EQ(f.at(2, 2).style, kReverse);
    f.fill(0, 0, 5, 1, U'\u3042');
    EXPECT_EQ(f.line(0), "\xe3\x81\x82\xe3\x81\x82 ");
}

TEST(Frame, ACursorOutsideTheFrameIsHidden) {
    Frame f(5, 2);
    f.cursor(std::pair{4, 1});
    EXPECT_EQ(f.cursor(), (std::pair{4, 1}));
    f.cursor(std::pair{5, 1});
    EXPECT_EQ(f.cursor(), std::nullopt);
}

}  // namespace
}  // namespace quorvix::tui
