#include "commands/list_table.h"

#include "ps1/facts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quorvix::commands {
namespace {

ps1::SlotInfo save(std::size_t slot_index, std::string title, std::size_t blocks,
                   bool deleted = false) {
    ps1::SlotInfo info;
    info.name = "BASLUS-00001SAVE0001";
    info.region = "America";
    info.title = std::move(title);
    info.slot_index = slot_index;
    info.blocks = blocks;
    info.size = blocks * ps1::kBlockSize;
    info.deleted = deleted;
    return info;
}

TEST(FormatSize, Units) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1075, "1.0 KiB"},  // 1.0498
        {1126, "1.1 KiB"},  // 1.0996
        {1280, "1.2 KiB"},  // 1.25: a tie goes to the even digit
        {1792, "1.8 KiB"},  // 1.75
        {1536, "1.5 KiB"},
        {8192, "8.0 KiB"},
        {std::uint64_t{8192} * 16, "128.0 KiB"},
        {1048575, "1024.0 KiB"},  // just below a MiB: the unit is chosen before rounding
        {1048576, "1.0 MiB"},
        {std::uint64_t{3} << 29, "1.5 GiB"},
        {std::uint64_t{1} << 40, "1.0 TiB"},
        {std::uint64_t{1} << 50, "1024.0 TiB"},  // no unit beyond TiB
        // 16384.25 TiB and a byte: a count that long is rounded to a double
        // first, which makes it the tie again.
        {(std::uint64_t{65537} << 38) + 1, "16384.2 TiB"},
        {std::numeric_limits<std::uint64_t>::max(), "16777216.0 TiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(format_size(c.bytes), c.text);
    }
}

TEST(RenderCell, WidthsAndVisibleControls) {
    struct Case {
        std::string input;
        std::string text;
        std::size_t width;
    };
    const Case cases[] = {
        {"", "", 0},
        {"Quest 1", "Quest 1", 7},
        {"ＡＢ", "ＡＢ", 4},                // fullwidth letters
        {"あ\u3000い", "あ\u3000い", 6},    // hiragana and the ideographic space
        {"ｱｲｳ", "ｱｲｳ", 3},                 // half-width katakana
        {"e\u0301", "e\u0301", 1},         // combining acute accent
        {"a\u200Bb", "a\u200Bb", 2},       // zero-width space
        {"\U0001F600", "\U0001F600", 2},
        {std::string("\0", 1), "\u2400", 1},
        {"\x1b[2J", "\u241b[2J", 4},
        {"\t", "\u2409", 1},
        {"\x7f", "\u2421", 1},
        {"\u0085\u009b", "\uFFFD\uFFFD", 2},  // C1 controls, CSI among them
        {"\u0080|\u009f|\u00a0", "\uFFFD|\uFFFD|\u00a0", 5},  // the ends of C1, and past it
        {"a\u202eb\u2069", "a\uFFFDb\uFFFD", 4},  // bidirectional controls
        {"\u202a\u2066\u2029\u206a", "\uFFFD\uFFFD\u2029\u206a", 2},  // the neighbours: width 0
        {"\r\n", "\u2424", 1},                // the pair moves one column
        {"a\rb", "a\u240Db", 3},
        {"\n\r", "\u240A\u240D", 2},
        {"\r\r\n", "\u240D\u2424", 2},
        {"\xff", "\uFFFD", 1},                // not UTF-8
        {"a\xe3\x81", "a\uFFFD", 2},          // truncated sequence: one part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Cell cell = render_cell(c.input);
        EXPECT_EQ(cell.text, c.text);
        EXPECT_EQ(cell.width, c.width);
    }
}

TEST(FormatSaveTable, BlankCardHasHeaderWidths) {
    EXPECT_EQ(format_save_table({}, 15),
              "┌──────┬──────┬───────┬────────┬────────┬──────┬────────┐\n"
              "│ Slot │ Save │ Title │ Region │ Blocks │ Size │ Status │\n"
              "├──────┼──────┼───────┼────────┼────────┼──────┼────────┤\n"
              "└──────┴──────┴───────┴────────┴────────┴──────┴────────┘\n"
              "Free slots: 15 of 15");
}

TEST(FormatSaveTable, OneBlockSaveWidensSizeToSeven) {
    EXPECT_EQ(format_save_table({save(0, "ABC", 1)}, 14),
              "┌──────┬──────────────────────┬───────┬─────────┬────────┬─────────┬────────┐\n"
              "│ Slot │ Save                 │ Title │ Region  │ Blocks │    Size │ Status │\n"
              "├──────┼──────────────────────┼───────┼─────────┼────────┼─────────┼────────┤\n"
              "│    1 │ BASLUS-00001SAVE0001 │ ABC   │ America │      1 │ 8.0 KiB │ active │\n"
              "└──────┴──────────────────────┴───────┴─────────┴────────┴─────────┴────────┘\n"
              "Free slots: 14 of 15");
}

TEST(FormatSaveTable, DeletedSaveAndTwoDigitSlot) {
    ps1::SlotInfo other = save(11, "Quest", 2, true);
    other.name = "BESLES-00002GAME";
    other.region = "Europe";
    EXPECT_EQ(format_save_table({save(2, "Old", 1), other}, 12),
              "┌──────┬──────────────────────┬───────┬─────────┬────────┬──────────┬─────────┐\n"
              "│ Slot │ Save                 │ Title │ Region  │ Blocks │     Size │ Status  │\n"
              "├──────┼──────────────────────┼───────┼─────────┼────────┼──────────┼─────────┤\n"
              "│    3 │ BASLUS-00001SAVE0001 │ Old   │ America │      1 │  8.0 KiB │ active  │\n"
              "│   12 │ BESLES-00002GAME     │ Quest │ Europe  │      2 │ 16.0 KiB │ deleted │\n"
              "└──────┴──────────────────────┴───────┴─────────┴────────┴──────────┴─────────┘\n"
              "Free slots: 12 of 15");
}

TEST(FormatSaveTable, FullwidthTitleCountsTwoColumnsPerCharacter) {
    // 3 fullwidth letters and one half-width katakana: 7 columns, 10 bytes.
    EXPECT_EQ(format_save_table({save(0, "ＡＢＣｱ", 1), save(1, "X", 1)}, 13),
              "┌──────┬──────────────────────┬─────────┬─────────┬────────┬─────────┬────────┐\n"
              "│ Slot │ Save                 │ Title   │ Region  │ Blocks │    Size │ Status │\n"
              "├──────┼──────────────────────┼─────────┼─────────┼────────┼─────────┼────────┤\n"
              "│    1 │ BASLUS-00001SAVE0001 │ ＡＢＣｱ │ America │      1 │ 8.0 KiB │ active │\n"
              "│    2 │ BASLUS-00001SAVE0001 │ X       │ America │      1 │ 8.0 KiB │ active │\n"
              "└──────┴──────────────────────┴─────────┴─────────┴────────┴─────────┴────────┘\n"
              "Free slots: 13 of 15");
}

// The table goes after what the command gathered already, however that
// string has to grow to take it.
TEST(AppendSaveTable, AppendsTheTableAndNothingElse) {
    const std::vector<ps1::SlotInfo> saves = {save(0, "ABC", 1), save(3, "ＡＢＣｱ", 2)};
    const std::string table = format_save_table(saves, 12);
    for (const std::size_t before : {0u, 1u, 15u, 16u, 500u, 1000u, 3000u}) {
        SCOPED_TRACE(before);
        std::string out(before, 'x');
        append_save_table(out, saves, 12);
        EXPECT_EQ(out, std::string(before, 'x') + table);
    }
}

// A single save sits in no card's slot: its Slot cell is empty, the column
// keeps its header's width, and the format replaces the free slots.
TEST(FormatSingleSaveTable, EmptySlotCellAndTheFormat) {
    EXPECT_EQ(format_single_save_table(save(0, "ABC", 12), "MCS"),
              "┌──────┬──────────────────────┬───────┬─────────┬────────┬──────────┬────────┐\n"
              "│ Slot │ Save                 │ Title │ Region  │ Blocks │     Size │ Status │\n"
              "├──────┼──────────────────────┼───────┼─────────┼────────┼──────────┼────────┤\n"
              "│      │ BASLUS-00001SAVE0001 │ ABC   │ America │     12 │ 96.0 KiB │ active │\n"
              "└──────┴──────────────────────┴───────┴─────────┴────────┴──────────┴────────┘\n"
              "Single save (MCS)");
}

TEST(FormatSaveTable, ControlCharactersInTitleAreShownAsSymbols) {
    // An escape sequence that would clear the screen, a CR LF pair, NUL, DEL
    // and a C1 CSI: 10 columns, none of them reaching the terminal raw.
    const std::string title("A\x1b[2J\r\nB\0\x7f\xc2\x9b", 11);
    const std::string table = format_save_table({save(0, title, 1)}, 14);
    EXPECT_EQ(table,
              "┌──────┬──────────────────────┬────────────┬─────────┬────────┬─────────┬────────┐\n"
              "│ Slot │ Save                 │ Title      │ Region  │ Blocks │    Size │ Status │\n"
              "├──────┼──────────────────────┼────────────┼─────────┼────────┼─────────┼────────┤\n"
              "│    1 │ BASLUS-00001SAVE0001 │ A␛[2J␤B␀␡� │ America │      1 │ 8.0 KiB │ active │\n"
              "└──────┴──────────────────────┴────────────┴─────────┴────────┴─────────┴────────┘\n"
              "Free slots: 14 of 15");
    for (char c : table) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << int{byte};
    }
}

}  // namespace
}  // namespace quorvix::commands
