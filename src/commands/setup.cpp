/*
 * Shows, changes or stores the emulator's saves directory. `run` picks one of three paths: --show
 * prints the stored setting, a given DIR is stored without a question, and with neither the
 * setting is reviewed and, on a terminal, may be asked for anew. Only --show writes its result to
 * standard output; the others report on standard error through the same directory line.
 */
#include "commands/setup.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/install_questions.h"
#include "install/config.h"
#include "install/emulator.h"
#include "install/saves_dir.h"
#include "os.h"
#include "prompt.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

constexpr const char* kNotConfigured =
    "no emulator saves directory configured; run 'quorvix setup DIR' to set one";
constexpr const char* kChangeQuestion = "Change the saves directory? (y/n) ";

// "{emulator} memory-card directory: {dir} (.{extension})".
std::string directory_line(const fs::path& dir) {
    const install::Emulator emu = install::detect_emulator(dir);
    return fmt::format("{} memory-card directory: {} (.{})\n", install::display_name(emu),
                       display_path(dir), install::card_extension(emu));
}

void report(const fs::path& dir) { (void)std::fputs(directory_line(dir).c_str(), stderr); }

// Fails in two ways: when the lookup itself fails, and when it succeeds but finds nothing stored.
// A stored path that is no longer a directory gives a warning, yet is still printed and counts as
// success.
Result<void> show_setting() {
    auto found = install::find_saved_dir();
    if (!found) return std::unexpected(std::move(found).error());
    if (!*found) return fail(kNotConfigured);
    const install::SavedDir& saved = **found;
    if (!os::is_directory(saved.dir)) {
        print_warnings({fmt::format("{} is not a directory; copy and install will not use it",
                                    display_path(saved.dir))});
    }
    return write_stdout(directory_line(saved.dir) +
                        fmt::format("Stored in {}\n", display_path(saved.file)));
}

// A usable setting is shown; on a terminal the user may change it.
Result<void> review_setting() {
    auto saved = install::load_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    // A stored directory that has since disappeared counts as no setting.
    if (*saved && os::is_directory(**saved)) {
        report(**saved);
        // Without a terminal the report is the whole answer, so a script with a usable setting
        // succeeds and is never asked.
        if (!os::stdin_is_terminal()) return {};
        auto change = prompt_yes(kChangeQuestion);
        if (!change) return std::unexpected(std::move(change).error());
        if (!*change) return {};
    } else if (auto tty = require_terminal(kNotConfigured); !tty) {
        return tty;
    }
    // Reached from both branches: after a yes to changing a usable setting, or when there is no
    // usable one and a terminal to ask on.
    auto dir = ask_saves_dir();
    if (!dir) return std::unexpected(std::move(dir).error());
    report(*dir);
    return {};
}

}  // namespace

void define(CLI::App& sub, Setup& into) {
    add_flag(sub, "--show", into.show,
             "Print the stored directory and the file it is stored in; change nothing");
    add_optional_positional(sub, "DIR", ValueKind::Dir, into.dir,
                            "Memory-card directory to store, without asking", into.has_dir);
    add_usage_forms(sub, {{"[DIR]", ""}, {"--show", ""}});
    // The check holds `into` by reference and reads it only when called, so `into` must outlive
    // the parse of `sub`.
    add_usage_check(sub, [&into]() -> std::optional<std::string> {
        if (into.show && into.has_dir) return "--show takes no DIR";
        return std::nullopt;
    });
}

Result<void> run(const Setup& command) {
    // --show is tested first; the usage check in `define` has already refused it together with
    // DIR.
    if (command.show) return show_setting();
    if (!command.has_dir) return review_setting();
    auto stored = install::store_saves_dir(command.dir);
    if (!stored) return std::unexpected(std::move(stored).error());
    report_stored(*stored);
    report(stored->dir);
    return {};
}

}  // namespace quorvix::commands
