#pragma once

// `list`: the save table of each card, one after the other, each under a
// heading naming its card when there are several.

#include <string>
#include <vector>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct List {
    std::vector<std::string> cards;  // as typed, in order
    bool json = false;               // --json: JSON Lines (list_json.h)
};

// [--json] CARDS..., at least one.
void define(CLI::App& sub, List& into);

[[nodiscard]] Result<void> run(const List& command);

}  // namespace quorvix::commands
