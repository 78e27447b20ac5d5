#pragma once

// The questions that install/ leaves to the commands that use it (copy,
// install, setup): a card picked from a list, and the emulator's saves
// directory. Lists and questions go to standard error; a question without a
// terminal is refused after the list has been shown.

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"
#include "install/card_choice.h"
#include "install/saves_dir.h"

namespace quorvix::commands {

// Shows the picker's list, then, on a terminal, asks its question: the line
// typed, or nothing at end of input.
[[nodiscard]] Result<std::optional<std::string>> ask(const install::CardPicker& picker);

// Reports what install::store_saves_dir did: the write's warnings, the line
// that names the setting file, and the warning about a setting that wins
// over it.
void report_stored(const install::StoredDir& stored);

// Asks for the directory ("Enter your RetroArch or DuckStation PS1
// memory-card directory: ") and stores the answer with
// install::store_saves_dir, reported; end of input is "no directory given;
// nothing changed". The caller has made sure there is a terminal.
[[nodiscard]] Result<std::filesystem::path> ask_saves_dir();

// The configured saves directory, which named an existing directory when it
// was tested. Without a usable setting, asks for one on a terminal (refusing
// without one) and stores the answer as ask_saves_dir does; the stored path
// is returned.
[[nodiscard]] Result<std::filesystem::path> ensure_saved_dir();

}  // namespace quorvix::commands
