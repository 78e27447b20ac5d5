#pragma once

// `import` and `delete`: the two commands that change a card in place. Both
// read and test their input, compute the new image in memory, parse it again
// (printing its warnings) and replace the card through a temporary file,
// which fails rather than undo a change another program made to the card
// meanwhile. Every test and question comes before that one write.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Import {
    std::string card;  // paths and the save name as typed
    std::string source;
    std::string name;
};

struct Delete {
    std::string card;
    std::string target;  // a slot number or a save name
};

// CARD SOURCE NAME.
void define(CLI::App& sub, Import& into);
// CARD TARGET.
void define(CLI::App& sub, Delete& into);

[[nodiscard]] Result<void> run(const Import& command);
[[nodiscard]] Result<void> run(const Delete& command);

}  // namespace quorvix::commands
