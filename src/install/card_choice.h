#pragma once

// Turning what the user typed into one card file: the card that `copy` reads
// (a path, or a card of the saves directory found by name or picked from a
// list), where the copy lands, and the card that `install` overwrites.
// Lists and questions go to standard error; a question without a terminal is
// refused after the list has been shown.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "error.h"
#include "install/emulator.h"

namespace quorvix::install {

// The file to write for `copy`: `dest` joined with the source's file name
// when `dest` is "." or an existing directory, otherwise `dest` itself.
[[nodiscard]] Result<std::filesystem::path> resolve_copy_destination(
    const std::filesystem::path& dest, const std::filesystem::path& source);

// The card `copy` reads. Text that names something in the working directory
// or holds a separator is a path; otherwise it names a card of the configured
// saves directory by exact file name, then by stem, then by prefix, with a
// picker when several names begin with it. Without a usable saves directory
// the text is taken as a path.
[[nodiscard]] Result<std::filesystem::path> resolve_copy_source_in_dir(const std::string& source);

// The card `install` overwrites, or none when the user asked for a new card.
struct InstallTarget {
    std::optional<std::filesystem::path> card;
};

// A card whose stem equals the source's, else the user's pick from all
// `cards` (a number, or "n"/"new" for a new card). Refuses an empty list.
[[nodiscard]] Result<InstallTarget> select_install_target(
    const std::string& source, const std::filesystem::path& saves_dir, Emulator emu,
    std::span<const std::filesystem::path> cards);

}  // namespace quorvix::install
