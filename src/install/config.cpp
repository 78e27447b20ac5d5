/*
 * Finds, reads and writes the one-line setting that names the saves directory. resolve_config_dir
 * decides whether there is a configuration base, and both saves_dir_for_answer and save_dir_config
 * ask it, so the form of the path and the file it goes to agree while the environment stays the
 * same. On lookup, find_saved_dir passes both candidate files to load_saved_dir_from, which checks
 * the bytes and leaves the choice of line to setting_from_text.
 */
#include "install/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <span>
#include <utility>

#include "os.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFileName = "quorvixsavedir";
constexpr const char* kWorkingDirFileName = ".quorvixsavedir";

// An environment variable's value when it is set and valid UTF-8; otherwise
// the reason it is not usable.
Result<std::string> unicode_env(const char* name) {
    std::optional<std::string> value = os::get_env(name);
    if (!value) return fail("environment variable not found");
    if (!text::is_valid_utf8(*value)) return fail("environment variable was not valid unicode");
    return std::move(*value);
}

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// "~" alone, or "~" and a separator.
bool starts_from_home(std::string_view typed) {
    // The size test guards typed[1]. "~user" fails the separator test and stays an ordinary name.
    return typed == "~" || (typed.size() > 1 && typed[0] == '~' &&
                            kSeparators.find(typed[1]) != std::string_view::npos);
}

// The path with its "." components and empty ones (repeated or trailing
// separators) left out.
fs::path without_dot_components(const fs::path& path) {
    // The root is copied first because relative_path() leaves it out; "/" alone has no components
    // and comes back as "/". ".." stays, since dropping it together with the name before it could
    // change the target when that name is a link.
    fs::path out = path.root_name();
    out += path.root_directory();
    for (const fs::path& part : path.relative_path()) {
        // A trailing separator shows up as an empty last component, and appending that would put
        // the separator back.
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    return out;
}

}  // namespace

std::optional<std::string> setting_from_text(std::string_view content) {
    std::string_view line = content.substr(0, content.find('\n'));
    // The line is shorter than the content only when a line feed ended it.
    if (line.size() < content.size() && line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_white_space(line);
    if (line.empty()) return std::nullopt;
    return std::string(line);
}

Result<fs::path> resolve_config_dir() {
    // Trimming serves the blank test alone; the value itself is returned with its spaces.
    if (auto xdg = unicode_env("XDG_CONFIG_HOME"); xdg && !text::trim_white_space(*xdg).empty()) {
        return os::to_path(*xdg);
    }
    auto home = unicode_env("HOME");
    if (!home) return std::unexpected(std::move(home).error().context("HOME is not set"));
    return os::to_path(*home) / ".config";
}

Result<fs::path> config_path() {
    auto base = resolve_config_dir();
    if (!base) return std::unexpected(std::move(base).error());
    return *base / kConfigFileName;
}

Result<std::optional<fs::path>> load_saved_dir_from(const fs::path& file) {
    const std::string context = fmt::format("reading {}", display_path(file));
    auto head = os::read_regular_head(file, kSettingReadLimit);
    if (!head) {
        // ENOENT also covers a missing parent directory. Other errors, such as a denied
        // permission, must not pass for "no setting".
        if (head.error().errnum == ENOENT) return std::optional<fs::path>{};
        return std::unexpected(head.error().to_error().context(context));
    }
    if (!*head) return std::unexpected(Error("not a regular file").context(context));
    const os::FileHead& read = **head;
    const std::string_view content(reinterpret_cast<const char*>(read.bytes.data()),
                                   read.bytes.size());
    // Only the first line counts, so the rest of a longer file stays unread,
    // and the end of what was read may split a character.
    const bool cut = read.length > content.size();
    // With 65537 bytes and no line feed in the first 65536, the line's end is unknown, and using
    // the part read would name a wrong directory.
    if (cut && content.find('\n') == std::string_view::npos) {
        return std::unexpected(
            Error(fmt::format("first line longer than {} bytes", kSettingReadLimit))
                .context(context));
    }
    // When the file was cut, a line feed is known to lie in the content, so a split last character
    // belongs to a later line and cannot damage the setting.
    if (!(cut ? text::is_valid_utf8_prefix(content) : text::is_valid_utf8(content))) {
        return std::unexpected(Error("stream did not contain valid UTF-8").context(context));
    }
    std::optional<std::string> setting = setting_from_text(content);
    if (!setting) return std::optional<fs::path>{};
    return std::optional<fs::path>{os::to_path(*setting)};
}

Result<std::optional<SavedDir>> find_saved_dir() {
    std::optional<SavedDir> from_working_dir;
    if (auto cwd = os::current_dir()) {
        // A stray or broken setting in whatever directory the user stands in
        // must not stop the command; it simply does not count.
        fs::path file = *cwd / kWorkingDirFileName;
        if (auto found = load_saved_dir_from(file); found && *found) {
            from_working_dir = SavedDir{std::move(**found), std::move(file)};
        }
    }

    std::optional<SavedDir> from_config;
    // No configuration base just means no setting from there, unlike a file that exists and cannot
    // be read.
    if (auto file = config_path()) {
        auto found = load_saved_dir_from(*file);
        if (!found) return std::unexpected(std::move(found).error());
        if (*found) from_config = SavedDir{std::move(**found), std::move(*file)};
    }

    // The choice waits until the configuration file has been read; returning earlier would hide a
    // fault in it.
    if (from_working_dir) return from_working_dir;
    return from_config;
}

Result<std::optional<fs::path>> load_saved_dir() {
    auto found = find_saved_dir();
    if (!found) return std::unexpected(std::move(found).error());
    if (!*found) return std::optional<fs::path>{};
    return std::optional<fs::path>{std::move((*found)->dir)};
}

fs::path saves_dir_to_store(std::string_view typed, const std::optional<fs::path>& home,
                            const std::optional<fs::path>& working_dir) {
    fs::path path = os::to_path(typed);
    if (home && starts_from_home(typed)) {
        std::string_view rest = typed.substr(1);
        // Leading separators must go: joining home with "/cards" would give "/cards" and lose
        // home. For "~/" the search finds nothing and returns npos, which min() clamps to the
        // size, leaving an empty rest.
        rest.remove_prefix(std::min(rest.find_first_not_of(kSeparators), rest.size()));
        path = rest.empty() ? *home : *home / os::to_path(rest);
    }
    if (!working_dir) return path;
    // Joining with an absolute path discards working_dir, so "/abs/./cards//" becomes "/abs/cards"
    // whatever the working directory is.
    return without_dot_components(*working_dir / path);
}

Result<fs::path> saves_dir_for_answer(std::string_view typed) {
    std::optional<fs::path> home;
    // An empty HOME is no home for "~", although resolve_config_dir still accepts it and gives the
    // relative base ".config".
    if (auto value = unicode_env("HOME"); value && !value->empty()) home = os::to_path(*value);
    std::optional<fs::path> working_dir;
    // Only the existence of a base matters here. The test must match the one in save_dir_config,
    // or a relative path could land in the file shared by every working directory.
    if (resolve_config_dir()) {
        auto cwd = os::current_dir();
        if (!cwd) return std::unexpected(cwd.error().to_error().context("no working directory"));
        working_dir = std::move(*cwd);
    }
    return saves_dir_to_store(typed, home, working_dir);
}

Result<StoredSetting> save_dir_config(const fs::path& dir, os::Env& env) {
    const std::string content = fmt::format("{}\n", os::path_string(dir));
    fs::path file;
    if (auto base = resolve_config_dir()) {
        // The base may not exist yet on a first save, and the temporary file of the write needs a
        // directory to stand in.
        if (auto made = env.create_directories(*base); !made) {
            return std::unexpected(
                made.error().to_error().context(fmt::format("creating {}", display_path(*base))));
        }
        file = *base / kConfigFileName;
    } else {
        auto cwd = os::current_dir();
        if (!cwd) return std::unexpected(cwd.error().to_error().context("no working directory"));
        file = *cwd / kWorkingDirFileName;
    }
    auto written = write_setting_file(
        file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
        env);
    if (!written) return std::unexpected(std::move(written).error());
    return StoredSetting{std::move(file), std::move(*written)};
}

}  // namespace quorvix::install
