#include "commands/setup.h"

#include <fmt/format.h>

#include <cstdio>

#include "install/emulator.h"
#include "install/saves_dir.h"
#include "safe_file.h"

namespace quorvix::commands {

void define(CLI::App& /*sub*/, Setup& /*into*/) {}

Result<void> run(const Setup& /*command*/) {
    auto dir = install::ensure_saved_dir();
    if (!dir) return std::unexpected(std::move(dir).error());
    const install::Emulator emu = install::detect_emulator(*dir);
    fmt::print(stderr, "{} memory-card directory: {} (.{})\n", install::display_name(emu),
               display_path(*dir), install::card_extension(emu));
    return {};
}

}  // namespace quorvix::commands
