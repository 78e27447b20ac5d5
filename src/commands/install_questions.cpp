/*
 * Puts questions on standard error and turns the answers into values or errors. ensure_saved_dir
 * tries the stored setting first and goes on to ask_saves_dir only when that yields no directory
 * and a terminal is there.
 */
#include "commands/install_questions.h"

#include <cstdio>
#include <string>
#include <utility>

#include "prompt.h"

namespace quorvix::commands {

namespace {

constexpr char kNotConfigured[] =
    "no emulator saves directory configured; run interactively to set one";
constexpr char kDirectoryPrompt[] =
    "Enter your RetroArch or DuckStation PS1 memory-card directory: ";

}  // namespace

Result<std::optional<std::string>> ask(const install::CardPicker& picker) {
    (void)std::fwrite(picker.list.data(), 1, picker.list.size(), stderr);
    if (auto tty = require_terminal(std::string(picker.no_terminal)); !tty)
        return std::unexpected(std::move(tty).error());
    return prompt_line(picker.prompt);
}

void report_stored(const install::StoredDir& stored) {
    print_warnings(stored.warnings);
    (void)std::fwrite(stored.saved.data(), 1, stored.saved.size(), stderr);
    print_warnings(stored.overridden);
}

Result<std::filesystem::path> ask_saves_dir() {
    auto line = prompt_line(kDirectoryPrompt);
    if (!line) return std::unexpected(std::move(line).error());
    // Only end of input stops here; whatever was typed goes to store_saves_dir.
    if (!*line) return fail(install::kNoDirectoryGiven);
    auto stored = install::store_saves_dir(**line);
    if (!stored) return std::unexpected(std::move(stored).error());
    report_stored(*stored);
    // The directory is a member, not a local, so without the move it would be copied.
    return std::move(stored->dir);
}

Result<std::filesystem::path> ensure_saved_dir() {
    auto saved = install::usable_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    // An error was returned above, so an empty optional here means no usable setting, and asking
    // follows.
    if (*saved) return std::move(**saved);
    if (auto tty = require_terminal(kNotConfigured); !tty)
        return std::unexpected(std::move(tty).error());
    return ask_saves_dir();
}

}  // namespace quorvix::commands
