#pragma once

// How `browse` draws its model on a screen of cells: the panes side by side
// (the card's file name and container, a line per save, the free slots at
// the bottom), the selected save's details and icon below them, the message
// line and the key line at the bottom. Every text from a card or a path goes
// through text::visible before it reaches a cell.
//
//   row 0 .. rows-13   the panes: title, column heads, saves, free slots
//   rows-12 .. rows-3  the selected save: icon (16 x 8 cells) and `show`'s fields
//   rows-2             the message line (a question, the line being typed); a
//                      long message takes up to two lines above it too
//   rows-1             the key line

#include <cstddef>

#include "browse/model.h"
#include "tui/screen.h"

namespace quorvix::browse {

inline constexpr int kMinColumns = 80;
inline constexpr int kMinRows = 24;
inline constexpr char kTooSmall[] = "terminal too small ({}x{}; browse needs 80x24)";
inline constexpr char kKeyLine[] =
    "c copy  m move  d delete  u undelete  r rename  e export  o open  ? help  q quit";
inline constexpr char kTypingKeys[] =
    "Enter done  Esc cancel  \u2190\u2192 Home End Backspace edit";
inline constexpr char kOpenKeys[] =
    "Enter open  Tab complete  Esc cancel  \u2190\u2192 Home End Backspace edit";
inline constexpr char kAskingKeys[] = "y yes  any other key no";
inline constexpr char kChoosingKeys[] = "\u2191\u2193 choose  Enter open  Esc done  q quit";
inline constexpr char kChoosingTitle[] = "Choose a card of the saves directory:";

// The lines of the help screen.
[[nodiscard]] const std::vector<std::string_view>& help_lines();

// How many saves a pane shows on a screen `rows` high (the model's page).
[[nodiscard]] std::size_t list_rows(int rows);

// The screen for `model`, `cols` x `rows` cells. `tick` counts the console's
// icon pictures since the start (the command advances it at
// ps1::icon_frame_delay's pace); `depth` None draws no icon.
[[nodiscard]] tui::Frame render(const Model& model, int cols, int rows, tui::ColourDepth depth,
                                std::size_t tick);

}  // namespace quorvix::browse
