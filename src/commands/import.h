#pragma once

// `import`: copies a save from a card or single-save file into a card in
// place. It reads and tests its input, computes the new image in memory,
// parses it again (printing its warnings) and replaces the card through a
// temporary file, which fails rather than undo a change another program made
// to the card meanwhile. Every test and question comes before that one write.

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

// CARD SOURCE NAME.
void define(CLI::App& sub, Import& into);

[[nodiscard]] Result<void> run(const Import& command);

}  // namespace quorvix::commands
