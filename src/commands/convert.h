#pragma once

// `convert`: writes the card inside any card file to a new file, in one of
// the containers quorvix writes (raw by default).

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Convert {
    std::string format;  // -t, --to: raw, gme, vgs, vmp or mcx; empty: OUTPUT's name says
    std::string input;   // paths as typed
    std::string output;
};

// [-t FORMAT] INPUT OUTPUT.
void define(CLI::App& sub, Convert& into);

[[nodiscard]] Result<void> run(const Convert& command);

}  // namespace quorvix::commands
