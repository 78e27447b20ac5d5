#pragma once

// Renaming one save of a raw card image, in memory: the name field of the
// save's first directory frame (bytes 10..29: region prefix, product code,
// identifier) is rewritten and the frame's checksum resealed. Its other
// frames, its title and its data keep their bytes. A game finds its saves by
// that name, so a save made by one region's disc is seen by another's once
// its name carries that region's prefix and product code.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

// A region as the command line names it, and the prefix its saves' names
// begin with.
struct RegionPrefix {
    std::string_view region;
    std::string_view prefix;
};

inline constexpr std::array<RegionPrefix, 3> kRegionPrefixes{{
    {"america", "BA"},
    {"europe", "BE"},
    {"japan", "BI"},
}};

struct RenameResult {
    Bytes image;
    std::string old_name;  // as the card read it
    std::string new_name;  // as the card reads it now
    std::vector<std::string> warnings;
};

// Gives the save `target` names (a slot number, else a save name, as delete
// chooses it; deleted saves too) the name `new_name`, valid_save_name's: the
// name field holds it padded with zero bytes. Refused when another save,
// live or deleted, has that name as a card reads it ("save '{}' already
// exists on card"). Warns when the name does not look like a PS1 save name
// (looks_like_ps1_name). The input is not modified.
[[nodiscard]] Result<RenameResult> rename_save(ByteView image, std::string_view target,
                                               std::string_view new_name);

// rename_save with the name field's region prefix (bytes 10..11) set to
// `prefix`, the rest of the field keeping its bytes.
[[nodiscard]] Result<RenameResult> change_region(ByteView image, std::string_view target,
                                                 std::string_view prefix);

// Whether a name field's text reads as games name their saves: a region
// prefix of kRegionPrefixes, then a product code of four capital letters, a
// dash and five digits (BASLUS-00892...).
[[nodiscard]] bool looks_like_ps1_name(std::string_view field);

}  // namespace quorvix::ps1
