#pragma once

// `browse`: the card manager in the terminal. One or two cards side by
// side, a save's details and icon below them, and every change one key:
// copy to the other card, move, delete, undelete, rename, export. Each
// change is the function the command of its name runs (import, delete,
// undelete, rename, export), written the same way with the same messages,
// and the pane is read again from the file after it. A card another program
// changed while it was shown is read again before any change, and the key
// does nothing more. With no card, the cards of the configured saves
// directory are offered to choose from.
//
// The screen is browse/model (the state and its keys) drawn by browse/view
// on tui/screen's cells; this module only runs the loop and the effects.

#include <string>

#include "error.h"
#include "os.h"
#include "tui/screen.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Browse {
    std::string card;  // as typed
    std::string card2;
    bool card_given = false;
    bool card2_given = false;
    std::string color = "auto";  // --color: auto, always or never
};

inline constexpr char kBrowseNeedsTerminal[] =
    "browse needs a terminal; use list, show, import and delete in scripts";

// [--color WHEN] [CARD [CARD2]]; without a terminal on both standard input
// and output, a usage error.
void define(CLI::App& sub, Browse& into);

[[nodiscard]] Result<void> run(const Browse& command);

// run() on `terminal`, drawn in `depth`: the cards are read, then the screen
// runs until the user quits.
[[nodiscard]] Result<void> browse_on(os::Terminal& terminal, const Browse& command,
                                     tui::ColourDepth depth);

}  // namespace quorvix::commands
