#pragma once

// `undelete`: brings back a save that a console or another tool deleted by
// flipping its state bytes (quorvix's own `delete` erases). Nothing is lost
// by it, so nothing is asked; the card is rewritten in place.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Undelete {
    std::string card;    // as typed
    std::string target;  // a slot number or the name of a deleted save
};

// CARD TARGET.
void define(CLI::App& sub, Undelete& into);

[[nodiscard]] Result<void> run(const Undelete& command);

// The change run() makes, its result line returned without printing it (the
// warnings on the way go through print_warnings); run() prints the line.
[[nodiscard]] Result<std::string> apply(const Undelete& command);

}  // namespace quorvix::commands
