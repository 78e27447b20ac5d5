#pragma once

// `convert`: writes the raw card inside a DexDrive file to a new file.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Convert {
    std::string input;  // paths as typed
    std::string output;
};

// INPUT OUTPUT.
void define(CLI::App& sub, Convert& into);

[[nodiscard]] Result<void> run(const Convert& command);

}  // namespace quorvix::commands
