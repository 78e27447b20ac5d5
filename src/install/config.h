#pragma once

// The saves-directory setting: one line of UTF-8 naming the emulator's
// memory-card directory. It lives in "quorvixsavedir" under the configuration
// base (XDG_CONFIG_HOME, else HOME/.config), which every working directory
// shares, so a relative answer is stored there made absolute; or, when there
// is no base, in ".quorvixsavedir" in the working directory, as typed.
// Nothing is cached: every call reads the files afresh.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "os.h"

namespace quorvix::install {

// The setting held by a setting file's text: the first line (before the first
// LF, a CR directly before it dropped), trimmed of Unicode White_Space. An
// empty line means no setting; later lines are never looked at. A byte-order
// mark is not white space and stays.
[[nodiscard]] std::optional<std::string> setting_from_text(std::string_view content);

// XDG_CONFIG_HOME when set, valid UTF-8 and not blank (used untrimmed); else
// HOME joined with ".config" when HOME is set and valid UTF-8; else the error
// "HOME is not set". Callers treat the error as "no configuration base".
[[nodiscard]] Result<std::filesystem::path> resolve_config_dir();

// The configuration base joined with "quorvixsavedir".
[[nodiscard]] Result<std::filesystem::path> config_path();

// How much of a setting file is read: its first line must end within it.
inline constexpr std::size_t kSettingReadLimit = 65536;

// The setting stored in `file`, read only when it is a regular file and only
// as far as its first kSettingReadLimit bytes. A missing file is no setting;
// any other read failure is "reading {file}": something other than a regular
// file there ("not a regular file"; a directory gives the system's error), a
// longer file without a line feed in those bytes, content that is not UTF-8
// (a character cut by the limit excepted).
[[nodiscard]] Result<std::optional<std::filesystem::path>> load_saved_dir_from(
    const std::filesystem::path& file);

// A setting in effect: the directory and the setting file it was read from.
struct SavedDir {
    std::filesystem::path dir;
    std::filesystem::path file;
};

// The configured saves directory, if any, with its setting file. The
// working-directory setting wins and its faults are ignored; the
// configuration setting file is read in every case and a fault in it fails
// the lookup. Never asks anything.
[[nodiscard]] Result<std::optional<SavedDir>> find_saved_dir();

// find_saved_dir's directory alone.
[[nodiscard]] Result<std::optional<std::filesystem::path>> load_saved_dir();

// The saves directory to store for the answer `typed`. "~" alone, or "~/"
// (also "~\" on Windows) at its start, is taken from `home` when there is
// one. With `working_dir` the path is made absolute against it: joined, with
// "." components, repeated and trailing separators dropped; ".." and links
// are kept as they are. Without it the answer stays as typed.
[[nodiscard]] std::filesystem::path saves_dir_to_store(
    std::string_view typed, const std::optional<std::filesystem::path>& home,
    const std::optional<std::filesystem::path>& working_dir);

// saves_dir_to_store for this process: HOME when it is set, valid UTF-8 and
// not empty; the working directory when the setting goes to the
// configuration base ("no working directory" when that cannot be told).
[[nodiscard]] Result<std::filesystem::path> saves_dir_for_answer(std::string_view typed);

// A setting file written, and the warnings of its write.
struct StoredSetting {
    std::filesystem::path file;
    std::vector<std::string> warnings;
};

// Stores `dir` as "{dir}\n" in the configuration setting file (creating the
// base directory), or in the working-directory one when there is no base,
// through a temporary file: a symbolic link at the setting's name is
// replaced, never followed.
[[nodiscard]] Result<StoredSetting> save_dir_config(const std::filesystem::path& dir,
                                                    os::Env& env = os::system_env());

}  // namespace quorvix::install
