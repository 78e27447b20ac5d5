#pragma once

// Making sure the emulator's saves directory is known, asking the user for it
// when no stored setting names an existing directory.

#include <filesystem>

#include "error.h"

namespace quorvix::install {

// The configured saves directory, which named an existing directory when it
// was tested. Without a usable setting, asks for one on a terminal (refusing
// without one), stores the answer (made absolute for the configuration base,
// see saves_dir_to_store) and reports where; the stored path is returned.
// Nothing is stored when the answer is blank or not a directory.
[[nodiscard]] Result<std::filesystem::path> ensure_saved_dir();

}  // namespace quorvix::install
