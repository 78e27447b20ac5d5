#pragma once

// The emulator's saves directory: the stored setting when it names an
// existing directory, and storing a directory given or typed. Asking for one
// is the commands' part.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvix::install {

// The refusal of a blank answer, or of none, to the question for the
// directory.
inline constexpr char kNoDirectoryGiven[] = "no directory given; nothing changed";

// The configured saves directory, which named an existing directory when it
// was tested; nothing when no setting does (a stored directory that has
// since disappeared counts as no setting).
[[nodiscard]] Result<std::optional<std::filesystem::path>> usable_saved_dir();

// What store_saves_dir did, for the command to report in this order: the
// warnings of the write, `saved` ("Saved saves directory to {file}\n"), and
// `overridden`, the warning when a setting file read before the one written
// holds a setting, which then wins over it.
struct StoredDir {
    std::filesystem::path dir;  // the stored path
    std::vector<std::string> warnings;
    std::string saved;
    std::vector<std::string> overridden;
};

// Stores `typed` as the saves directory, the way an answer to the question is
// stored: trimmed of white space; refused when blank (kNoDirectoryGiven) or
// not an existing directory ("not a directory: '{}'; nothing changed"),
// before anything is written; made absolute for the configuration base
// (saves_dir_to_store).
[[nodiscard]] Result<StoredDir> store_saves_dir(std::string_view typed);

}  // namespace quorvix::install
