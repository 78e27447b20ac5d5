#pragma once

// The save table printed by `list`: seven box-drawn columns (slot, save name,
// title, region, blocks, size, status) and a free-slots line. Columns are
// measured in terminal display columns, not bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ps1/card.h"
#include "ps1/facts.h"

namespace quorvix::commands {

// "{} B" below 1024; otherwise KiB, MiB, GiB or TiB with one decimal,
// rounded to nearest with ties to an even digit.
[[nodiscard]] std::string format_size(std::uint64_t bytes);

// A cell's text as the terminal is to show it, and its width in columns.
struct Cell {
    std::string text;
    std::size_t width = 0;
};

// Renders UTF-8 text for a table cell. Titles come from untrusted card files
// and may hold control characters, so the cell holds text::visible(utf8):
// control pictures and U+FFFD for controls and bytes that are not UTF-8, each
// one column. Other characters count by East Asian Width (wide and fullwidth
// 2, combining and other zero-width characters 0, the rest 1).
[[nodiscard]] Cell render_cell(std::string_view utf8);

// The whole table for one card, lines separated by line feeds, the last line
// "Free slots: {} of 15" without a line feed. A save whose title_columns are
// known has its title shown as it is, that wide.
[[nodiscard]] std::string format_save_table(const std::vector<ps1::SlotInfo>& saves,
                                            std::size_t free);

// The same table for a single-save file: one row whose Slot cell is empty (the
// save sits in no card's slot) and, in place of the free slots, the last line
// "Single save ({})" with the file format's title ("MCS", "PSV", ...).
[[nodiscard]] std::string format_single_save_table(const ps1::SlotInfo& save,
                                                   std::string_view format_title);

// The same tables appended to `out`, as a command gathers its output.
void append_save_table(std::string& out, const std::vector<ps1::SlotInfo>& saves, std::size_t free);
void append_single_save_table(std::string& out, const ps1::SlotInfo& save,
                              std::string_view format_title);

}  // namespace quorvix::commands
