#pragma once

// `setup`: makes sure the emulator's saves directory is configured, asking
// for it when it is not, and shows it.

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Setup {};

// No arguments.
void define(CLI::App& sub, Setup& into);

[[nodiscard]] Result<void> run(const Setup& command);

}  // namespace quorvix::commands
