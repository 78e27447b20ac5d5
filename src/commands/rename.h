#pragma once

// `rename`: gives a save of a card another name, or only another region
// prefix, in place, the card written back in its own container
// (card_io.h's editing path).

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Rename {
    std::string card;
    std::string target;  // a slot number or a save name
    std::string new_name;
    bool new_name_given = false;
    std::string region;  // "america", "europe" or "japan"; empty without --region
};

// CARD TARGET NEWNAME, or CARD TARGET with --region.
void define(CLI::App& sub, Rename& into);

[[nodiscard]] Result<void> run(const Rename& command);

// The change run() makes, its result line returned without printing it (the
// warnings on the way go through print_warnings); run() prints the line.
[[nodiscard]] Result<std::string> apply(const Rename& command);

}  // namespace quorvix::commands
