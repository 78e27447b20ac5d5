#pragma once

// `repair`: mends what needs no guess at a game's data (ps1/health.h), after
// listing the changes and a yes (or --yes without a terminal). The old file
// is copied to a backup that replaces nothing ("{card}.quorvix-bak" when that
// name is free, else "{card}.quorvix-bak.2", ".3", ...: the first free one)
// before it is replaced in its own container: raw cards, DexDrive, VMP and
// MCX files. What it cannot mend is shown as a warning and left as it is.

#include <string>

#include "commands/verdict.h"
#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Repair {
    std::string card;  // as typed
    bool yes = false;  // -y, --yes: repair without asking
};

// [--yes] CARD.
void define(CLI::App& sub, Repair& into);

// Problems when the card still has findings that repair leaves alone.
[[nodiscard]] Result<Verdict> run(const Repair& command);

}  // namespace quorvix::commands
