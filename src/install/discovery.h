#pragma once

// Finding the cards of one emulator in the saves directory and turning what
// the user typed (a name, or a number at a picker) into one of them.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error.h"
#include "install/emulator.h"

namespace quorvix::install {

// The regular files (links followed) in `dir` whose extension, the text after
// the last "." of the name, equals the emulator's card extension ignoring
// ASCII case; each path is `dir` joined with the name. Sorted by file name,
// byte by byte (so code point by code point; "A.srm" before "a.SRM").
// Backups, temporary files and the other emulator's cards are never listed.
[[nodiscard]] Result<std::vector<std::filesystem::path>> find_card_files(
    const std::filesystem::path& dir, Emulator emu);

// The first card whose file stem equals the typed path's stem exactly, so a
// typed name matches whatever its extension (or none).
[[nodiscard]] std::optional<std::filesystem::path> find_match_by_name(
    const std::filesystem::path& typed, std::span<const std::filesystem::path> cards);

// The zero-based index chosen by a picker answer (a whole line, line end
// included): a decimal number 1..count after trimming, one leading "+"
// allowed.
[[nodiscard]] Result<std::size_t> parse_selection(std::string_view answer, std::size_t count);

}  // namespace quorvix::install
