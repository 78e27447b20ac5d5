#pragma once

// What split and merge share: the active saves of a card file taken out of
// it, the new card files they are gathered onto (each in the container its
// name or -t chooses, a DexDrive file keeping the comment each save had in
// the DexDrive file it came from), and the writing of all of them as one,
// all or none, none replacing a file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/card_io.h"
#include "error.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/import.h"

namespace quorvix::commands {

// An active save taken out of a card file, with what its new card needs.
struct CarriedSave {
    ps1::SaveCopy copy;
    std::string name;  // as the card reads it
    std::size_t slot = 0;  // its first 0-based slot in the file it came from
    std::optional<std::string> title;
    std::string region;  // as the save table shows it ("America", or the prefix)
    Bytes comment;  // its DexDrive comment; empty from any other file
};

// The active saves of `card` (read from `path`), in slot order. A save whose
// blocks the file lacks, or whose chain does not end within 15 blocks, is
// refused: "cannot {verb} the save in slot {} of {}: {why}".
[[nodiscard]] Result<std::vector<CarriedSave>> active_saves(const AnyCard& card,
                                                            const std::string& path,
                                                            std::string_view verb);

// A new card file: where it goes, its container (and the warning when its
// name says another), and its saves in the order they are placed.
struct NewCard {
    std::filesystem::path path;
    const ps1::CardFileFormat* writer = nullptr;
    std::vector<std::string> name_warnings;
    std::vector<const CarriedSave*> saves;
    std::string label;  // what the result line adds after the counts ("for SLUS-00892")
};

// The container named by -t (`format`, when not empty) or `path`'s name.
[[nodiscard]] Result<NewCard> new_card(const std::filesystem::path& path, std::string_view format);

// Writes every card of `cards` as one (NewFiles): nothing that exists is
// replaced, each name is checked before the first is written, and a failure
// removes what was written, its error ending in `undone`. With `make_dir`
// that directory is made first (and removed again on a failure).
[[nodiscard]] Result<void> write_new_cards(std::span<const NewCard> cards,
                                           const std::optional<std::filesystem::path>& make_dir,
                                           std::string_view undone);

// "Wrote {path} ({n} save(s), {b} block(s))", then " {label}" when it has one.
[[nodiscard]] std::string wrote_line(const NewCard& card);

}  // namespace quorvix::commands
