#pragma once

// What quorvix knows about the two emulators it installs cards for: which one
// a saves directory belongs to, their card extensions and file-name rules,
// and the multi-disc advice. Pure computations on paths
// and text; nothing here touches the file system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvix::install {

// RetroArch keeps one "GAMENAME (REGIONCODE).srm" per disc image; DuckStation
// keeps "GAMENAME (REGIONCODE)_SLOT.mcd" per game, shared by all its discs.
enum class Emulator { RetroArch, DuckStation };

// "RetroArch" or "DuckStation".
[[nodiscard]] std::string_view display_name(Emulator emu);

// "srm" or "mcd", without the dot.
[[nodiscard]] std::string_view card_extension(Emulator emu);

// "{base}.srm" for RetroArch (the slot is dropped); "{base}_{slot}.mcd" for
// DuckStation, slot 1 when none is given.
[[nodiscard]] std::string new_card_file_name(Emulator emu, std::string_view base,
                                             std::optional<std::uint32_t> slot);

// DuckStation when any component of the path, as stored, equals "memcards" or
// "duckstation" ignoring ASCII case; RetroArch otherwise. A component that
// merely contains one of the words does not count.
[[nodiscard]] Emulator detect_emulator(const std::filesystem::path& saves_dir);

struct ParsedCardName {
    std::string base;                   // "Sample Quest (USA)", region included
    std::optional<std::uint32_t> slot;  // at least 1 when present
};

// Splits a file stem of the form "GAMENAME (REGIONCODE)" with an optional
// "_SLOT" suffix (all digits, after the last "_").
[[nodiscard]] Result<ParsedCardName> parse_card_file_name(std::string_view stem);

// The convention-named card inside `saves_dir` for a card made from `source`,
// whose stem must follow the convention; the source's own extension plays no
// part.
[[nodiscard]] Result<std::filesystem::path> new_card_path(const std::filesystem::path& source,
                                                          const std::filesystem::path& saves_dir,
                                                          Emulator emu);

// True when "disc" or "disk" (any ASCII case), not preceded by an ASCII letter,
// is followed by a digit after optional white space: "(Disc 1)", "DISK3".
[[nodiscard]] bool is_multi_disc(std::string_view title);

// The whole warning line for a multi-disc title, "warning: " prefix and line
// end included, with the advice that fits the emulator.
[[nodiscard]] std::string multi_disc_warning(std::string_view title, Emulator emu);

}  // namespace quorvix::install
