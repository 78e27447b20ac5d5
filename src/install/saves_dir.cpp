#include "install/saves_dir.h"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "install/config.h"
#include "os.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {

Result<std::optional<fs::path>> usable_saved_dir() {
    auto saved = load_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    if (*saved && os::is_directory(**saved)) return std::move(*saved);
    return std::optional<fs::path>{};
}

Result<StoredDir> store_saves_dir(std::string_view typed) {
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
    StoredDir stored{std::move(*dir),
                     std::move(written->warnings),
                     fmt::format("Saved saves directory to {}\n", display_path(written->file)),
                     {}};
    // The working-directory setting is read first: one there still wins in
    // this directory, stale or not, so the user is told which file to remove.
    if (auto in_effect = find_saved_dir(); in_effect && *in_effect) {
        const SavedDir& found = **in_effect;
        if (found.file != written->file) {
            stored.overridden.push_back(
                fmt::format("{} names {} and wins over the stored setting in this directory",
                            display_path(found.file), display_path(found.dir)));
        }
    }
    return stored;
}

}  // namespace quorvix::install
