#pragma once

// `setup`: the emulator's saves directory. Stores the directory given;
// otherwise shows the one configured and, on a terminal, offers to change it,
// or asks for one when none is; or, with --show, prints the setting and the
// file that holds it.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Setup {
    std::string dir;  // DIR as typed, stored without asking
    bool has_dir = false;
    bool show = false;  // --show
};

// [--show] [DIR]; not both.
void define(CLI::App& sub, Setup& into);

[[nodiscard]] Result<void> run(const Setup& command);

}  // namespace quorvix::commands
