/*
 * Renders small models built in memory and checks the resulting cells, lines and cursor, with no
 * terminal involved. two_cards supplies the usual model, which tests alter before calling render,
 * and lines and trimmed turn a Frame into text that is easy to compare. The row numbers in the
 * checks follow from the screen size: the details begin 12 rows above the bottom, so at row 12 of
 * 24 and row 18 of 30.
 */
#include "browse/view.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix::browse {
namespace {

using tui::Frame;

SaveRow save(std::size_t slot, std::string name, std::string title, bool deleted = false) {
    SaveRow row;
    row.info.slot_index = slot;
    row.info.name = std::move(name);
    row.info.title = std::move(title);
    row.info.blocks = 1;
    row.info.deleted = deleted;
    row.details = {"Name:   " + row.info.name, "Status: active"};
    return row;
}

// The first card has an active and a deleted save, to cover both statuses. The second has an
// escape sequence in a name and fullwidth letters in a title, so that replaced characters and
// two-column characters both go through the layout.
Model two_cards() {
    return with_cards(
        {Card{"a.mcd",
              "raw",
              {save(0, "BASLUS-00001AAA", "First"), save(1, "BASLUS-00002BBB", "Second", true)},
              13,
              {},
              {}},
         Card{"b.gme",
              "DexDrive",
              {save(0, "BESLES-00003\x1b[2J", "\xef\xbc\xb4\xef\xbc\xa5")},
              14,
              {},
              {}}});
}

// Frame lines run to the full screen width, so trailing spaces are dropped to keep the expected
// text short.
std::string trimmed(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

std::vector<std::string> lines(const Frame& frame) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(frame.rows()));
    for (int y = 0; y < frame.rows(); ++y) out.push_back(trimmed(frame.line(y)));
    return out;
}

TEST(BrowseView, TwoPanesSideBySide) {
    const std::vector<std::string> shown =
        lines(render(two_cards(), 80, 24, tui::ColourDepth::None, 0));
    // The left pane is 39 columns wide and the right one 40, which gives names 14 and 15 columns;
    // that is why the heads are spaced differently. The two fullwidth letters fill 4 of the
    // title's 13 columns, so 9 spaces of padding follow them.
    const std::vector<std::string> expected = {
        "a.mcd (raw)                            \u2502b.gme (DexDrive)",
        "  # Save           Title         Bl St \u2502  # Save            Title         Bl St",
        std::string("> 1 BASLUS-00001A\u2026 First          1 act\u2502") +
            "> 1 BESLES-00003\u241b[\u2026 \uff34\uff25           1 act",
        "  2 BASLUS-00002B\u2026 Second         1 del\u2502",
        "                                       \u2502",
        "                                       \u2502",
        "                                       \u2502",
        "                                       \u2502",
        "                                       \u2502",
        "                                       \u2502",
        "                                       \u2502",
        "Free slots: 13 of 15                   \u2502Free slots: 14 of 15",
        "Name:   BASLUS-00001AAA",
        "Status: active",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        std::string(kKeyLine),
    };
    EXPECT_EQ(shown, expected);
}

TEST(BrowseView, CardTextIsShownThroughTheDisplayFunction) {
    Model model = two_cards();
    model.active = 1;
    const Frame frame = render(model, 100, 30, tui::ColourDepth::None, 0);
    for (int y = 0; y < frame.rows(); ++y) {
        EXPECT_EQ(frame.line(y).find('\x1b'), std::string::npos) << y;
    }
    // The details of the selected save, below the panes.
    EXPECT_EQ(trimmed(frame.line(18)), "Name:   BESLES-00003\u241b[2J");
}

TEST(BrowseView, TooSmall) {
    // The first two sizes miss the minimum by one column and by one row. At 20 columns the message
    // itself is cut, so the expected text is cut to the same length.
    for (auto [cols, rows] : {std::pair{79, 24}, std::pair{80, 23}, std::pair{20, 5}}) {
        const Frame frame = render(two_cards(), cols, rows, tui::ColourDepth::None, 0);
        EXPECT_EQ(trimmed(frame.line(0)),
                  fmt::format("terminal too small ({}x{}; browse needs 80x24)", cols, rows)
                      .substr(0, static_cast<std::size_t>(cols)));
    }
}

TEST(BrowseView, TheBottomLinesFollowTheMode) {
    Model model = two_cards();
    model.mode = Mode::Asking;
    model.question = "Delete BASLUS-00001AAA from a.mcd? (y/n)";
    Frame frame = render(model, 80, 24, tui::ColourDepth::None, 0);
    EXPECT_EQ(trimmed(frame.line(22)), model.question);
    EXPECT_EQ(trimmed(frame.line(23)), kAskingKeys);

    model.mode = Mode::Typing;
    model.prompt = Prompt::Rename;
    // The cursor is a byte offset: 3 places it just before the two-byte last letter. The 10
    // columns of the label and 3 of text put it at column 13 of the message row.
    model.line = LineEdit{"NEW\xc3\xa9", 3};
    frame = render(model, 80, 24, tui::ColourDepth::None, 0);
    EXPECT_EQ(trimmed(frame.line(22)), "New name: NEW\u00e9");
    EXPECT_EQ(frame.cursor(), (std::pair<int, int>{13, 22}));

    model.mode = Mode::Help;
    frame = render(model, 80, 24, tui::ColourDepth::None, 0);
    EXPECT_EQ(trimmed(frame.line(0)), help_lines().front());
}

TEST(BrowseView, MovingTheSelectionRedrawsLittle) {
    Model model = two_cards();
    const Frame before = render(model, 80, 24, tui::ColourDepth::TrueColour, 0);
    model.panes[0].selected = 1;
    const Frame after = render(model, 80, 24, tui::ColourDepth::TrueColour, 0);
    // The change covers the two markers and also the details, where the selected save's name
    // differs, so the limit leaves room for both.
    EXPECT_LT(tui::diff(before, after, tui::ColourDepth::TrueColour).size(), 200u);
}

TEST(BrowseView, TheIconIsDrawnAsShowDrawsItOnePictureATick) {
    Model model = two_cards();
    ps1::Icon icon;
    icon.palette[1] = image::Rgb{255, 0, 0};
    icon.palette[2] = image::Rgb{0, 0, 255};
    icon.frames.resize(2);
    icon.frames[0].fill(1);  // all red
    icon.frames[1].fill(2);  // all blue
    icon.frames[1][0] = 0;   // but its top left pixel, transparent: the lower half block
    model.panes[0].card.saves[0].icon = icon;
    const auto cell = [&](std::size_t tick, tui::ColourDepth depth) {
        // Column 0 of row 13 is the icon's top left cell, as the icon starts one row below the
        // details' first row.
        return render(model, 80, 24, depth, tick).at(0, 13);
    };
    EXPECT_EQ(cell(0, tui::ColourDepth::TrueColour).text, "\u2580");
    EXPECT_EQ(cell(0, tui::ColourDepth::TrueColour).style.fg, tui::rgb(255, 0, 0));
    EXPECT_EQ(cell(0, tui::ColourDepth::TrueColour).style.bg, tui::rgb(255, 0, 0));
    // With the upper pixel transparent, the glyph changes to the lower half block, so the blue
    // becomes the foreground and the background keeps its default.
    EXPECT_EQ(cell(1, tui::ColourDepth::TrueColour).text, "\u2584");
    EXPECT_EQ(cell(1, tui::ColourDepth::TrueColour).style.fg, tui::rgb(0, 0, 255));
    EXPECT_EQ(cell(1, tui::ColourDepth::TrueColour).style.bg, tui::Colour{});
    // Two pictures repeat every two ticks, so tick 2 shows the first again.
    EXPECT_EQ(cell(2, tui::ColourDepth::TrueColour), cell(0, tui::ColourDepth::TrueColour));
    // The fields stand beside the icon; without colour there is no icon.
    EXPECT_EQ(trimmed(render(model, 80, 24, tui::ColourDepth::Palette256, 0).line(12)),
              "                  Name:   BASLUS-00001AAA");
    EXPECT_EQ(trimmed(render(model, 80, 24, tui::ColourDepth::None, 0).line(12)),
              "Name:   BASLUS-00001AAA");
}

}  // namespace
}  // namespace quorvix::browse
