#pragma once

// `split`: writes one new card per game of a card into a directory. A game is
// the set of active saves whose names share a product code (ps1/pack's
// game_code); saves without one go together onto the card of the game
// "unsorted". Each card is named by --name's template, by default as
// DuckStation names its per-game cards ("{code}_1.mcd"), and written in the
// container its name or -t chooses. Nothing that exists is replaced, every
// name is checked before the first card is written, and the cards are
// written all or none.

#include <string>
#include <vector>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

// DuckStation's name for a game's card: the serial, then the slot.
inline constexpr char kDefaultSplitName[] = "{code}_1.mcd";

struct Split {
    std::string card;
    std::string dir;  // DIR; the working directory when not given
    bool has_dir = false;
    std::string name = kDefaultSplitName;  // --name TEMPLATE
    bool has_name = false;
    std::string format;  // -t: the container; empty: each name says
};

// [-t FORMAT] [--name TEMPLATE] CARD [DIR].
void define(CLI::App& sub, Split& into);

// Writes the cards and returns the result lines (one per card, then the
// summary); warnings are printed as they are found.
[[nodiscard]] Result<std::vector<std::string>> split(const Split& command);

[[nodiscard]] Result<void> run(const Split& command);

}  // namespace quorvix::commands
