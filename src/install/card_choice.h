#pragma once

// Turning what the user typed into one card file: the card that `copy` reads
// (a path, or a card of the saves directory found by name or picked from a
// list), where the copy lands, and the card that `install` overwrites. What
// needs the user's choice comes back as a question (CardPicker) for the
// command to ask, and the answer is turned into the card here.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "install/emulator.h"

namespace quorvix::install {

// The file to write for `copy`: `dest` joined with the source's file name
// when `dest` is "." or an existing directory, otherwise `dest` itself.
[[nodiscard]] Result<std::filesystem::path> resolve_copy_destination(
    const std::filesystem::path& dest, const std::filesystem::path& source);

// A card decided without asking, and the line that says how it was found
// ("Matched {} by prefix\n"), empty when there is nothing to say.
struct FoundCard {
    std::filesystem::path card;
    std::string note;
};

// A choice the user makes among `cards`: the command shows `list` ("  {n}:
// {name}\n" for each) on standard error, then, on a terminal only (else the
// refusal is exactly `no_terminal`), asks `prompt` and reads one line.
struct CardPicker {
    std::vector<std::filesystem::path> cards;
    std::string list;
    std::string_view no_terminal;
    std::string_view prompt;
};

// The card, or the question that chooses it.
using CardChoice = std::variant<FoundCard, CardPicker>;

// The card `copy` reads. Text that names something in the working directory
// or holds a separator is a path; otherwise it names a card of the configured
// saves directory by exact file name, then by stem, then by prefix, with a
// picker when several names begin with it. Without a usable saves directory
// the text is taken as a path.
[[nodiscard]] Result<CardChoice> resolve_copy_source_in_dir(const std::string& source);

// The card of `picker` (resolve_copy_source_in_dir's) that `answer` chose, a
// number; end of input (nothing) is "no selection given; nothing changed".
[[nodiscard]] Result<std::filesystem::path> picked_copy_source(
    const CardPicker& picker, const std::optional<std::string>& answer);

// The card `install` overwrites, or none when the user asked for a new card.
struct InstallTarget {
    std::optional<std::filesystem::path> card;
};

// A card whose stem equals the source's ("Matched {} by game basename;
// skipping memory-card picker\n"), else the question that picks one of all
// `cards`. Refuses an empty list.
[[nodiscard]] Result<CardChoice> select_install_target(
    const std::string& source, const std::filesystem::path& saves_dir, Emulator emu,
    std::span<const std::filesystem::path> cards);

// The target the answer to select_install_target's question chose: a number,
// or "n"/"new" for a new card; end of input (nothing) is "no selection given;
// nothing changed".
[[nodiscard]] Result<InstallTarget> picked_install_target(const CardPicker& picker,
                                                          const std::optional<std::string>& answer);

}  // namespace quorvix::install
