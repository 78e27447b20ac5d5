#pragma once

// `copy`: copies a raw card, typically one of the configured saves directory,
// to a file or directory here, asking before it replaces anything.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Copy {
    std::string source;  // a path, or a card of the saves directory by name
    std::string dest;
};

// SOURCE DEST.
void define(CLI::App& sub, Copy& into);

[[nodiscard]] Result<void> run(const Copy& command);

}  // namespace quorvix::commands
