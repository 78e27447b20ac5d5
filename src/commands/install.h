#pragma once

// `install`: puts a raw card into the configured saves directory, over a card
// found by name or picked from a list (backed up first), or as a new
// convention-named card.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Install {
    bool new_card = false;  // -n, --new
    std::string source;     // path as typed
};

// [-n] SOURCE.
void define(CLI::App& sub, Install& into);

[[nodiscard]] Result<void> run(const Install& command);

}  // namespace quorvix::commands
