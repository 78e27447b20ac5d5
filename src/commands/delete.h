#pragma once

// `delete`: removes a save from a card in place. It reads the card, computes
// the new image in memory, parses it again (printing its warnings) and
// replaces the card through a temporary file, which fails rather than undo a
// change another program made to the card meanwhile.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Delete {
    std::string card;
    std::string target;  // a slot number or a save name
};

// CARD TARGET.
void define(CLI::App& sub, Delete& into);

[[nodiscard]] Result<void> run(const Delete& command);

// The change run() makes, its result line returned without printing it (the
// warnings on the way go through print_warnings); run() prints the line.
[[nodiscard]] Result<std::string> apply(const Delete& command);

}  // namespace quorvix::commands
