#include "install/saves_dir.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "install/config.h"
#include "os.h"
#include "prompt.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {

namespace {

constexpr const char* kNotConfigured =
    "no emulator saves directory configured; run interactively to set one";
constexpr const char* kDirectoryPrompt =
    "Enter your RetroArch or DuckStation PS1 memory-card directory: ";
constexpr const char* kNoDirectoryGiven = "no directory given; nothing changed";

}  // namespace

Result<fs::path> ensure_saved_dir() {
    auto saved = load_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    // A stored directory that has since disappeared counts as no setting.
    if (*saved && os::is_directory(**saved)) return std::move(**saved);

    if (auto tty = require_terminal(kNotConfigured); !tty)
        return std::unexpected(std::move(tty).error());
    return ask_saves_dir();
}

Result<fs::path> ask_saves_dir() {
    auto line = prompt_line(kDirectoryPrompt);
    if (!line) return std::unexpected(std::move(line).error());
    if (!*line) return fail(kNoDirectoryGiven);
    return store_saves_dir(**line);
}

Result<fs::path> store_saves_dir(std::string_view typed) {
    const std::string answer(text::trim_white_space(typed));
    if (answer.empty()) return fail(kNoDirectoryGiven);
    // What is stored is what is tested and used from here on.
    auto dir = saves_dir_for_answer(answer);
    if (!dir) return std::unexpected(std::move(dir).error());
    if (!os::is_directory(*dir)) {
        return fail(fmt::format("not a directory: '{}'; nothing changed", text::visible(answer)));
    }

    auto written = save_dir_config(*dir);
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(written->warnings);
    fmt::print(stderr, "Saved saves directory to {}\n", display_path(written->file));
    // The working-directory setting is read first: one there still wins in
    // this directory, stale or not, so the user is told which file to remove.
    if (auto in_effect = find_saved_dir(); in_effect && *in_effect) {
        const SavedDir& found = **in_effect;
        if (found.file != written->file) {
            print_warnings(
                {fmt::format("{} names {} and wins over the stored setting in this directory",
                             display_path(found.file), display_path(found.dir))});
        }
    }
    return std::move(*dir);
}

}  // namespace quorvix::install
