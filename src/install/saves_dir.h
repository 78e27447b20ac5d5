#pragma once

// Making sure the emulator's saves directory is known, asking the user for it
// when no stored setting names an existing directory, and storing a directory
// given or typed.

#include <filesystem>
#include <string_view>

#include "error.h"

namespace quorvix::install {

// The configured saves directory, which named an existing directory when it
// was tested. Without a usable setting, asks for one on a terminal (refusing
// without one) and stores the answer as store_saves_dir does; the stored path
// is returned.
[[nodiscard]] Result<std::filesystem::path> ensure_saved_dir();

// Stores `typed` as the saves directory, the way an answer to the question is
// stored: trimmed of white space; refused when blank ("no directory given;
// nothing changed") or not an existing directory ("not a directory: '{}';
// nothing changed"), before anything is written; made absolute for the
// configuration base (saves_dir_to_store). Reports "Saved saves directory to
// {file}", and warns when a setting file read before the one written holds a
// setting, which then wins over it. The stored path is returned.
[[nodiscard]] Result<std::filesystem::path> store_saves_dir(std::string_view typed);

// Asks for the directory ("Enter your RetroArch or DuckStation PS1
// memory-card directory: ") and stores the answer with store_saves_dir; end
// of input is "no directory given; nothing changed". The caller has made sure
// there is a terminal.
[[nodiscard]] Result<std::filesystem::path> ask_saves_dir();

}  // namespace quorvix::install
