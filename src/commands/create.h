#pragma once

// `create`: writes a blank formatted card, in one of the containers, to a new
// file.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Create {
    std::string format;  // -t, --to: raw, gme, vgs, vmp or mcx; empty: CARD's name says
    std::string card;    // path as typed
};

// [-t FORMAT] CARD.
void define(CLI::App& sub, Create& into);

[[nodiscard]] Result<void> run(const Create& command);

}  // namespace quorvix::commands
