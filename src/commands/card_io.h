#pragma once

// What the command handlers share besides prompt.h's warnings: reading the
// raw card that copy and install move whole. Every command reads its
// cards through read_bounded (safe_file.h), which never reads more than
// ps1::kCardReadBound bytes, however large the file, device or pipe it is
// given.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"

namespace quorvix::commands {

struct RawCard {
    os::Bytes content;
    ps1::CardSummary summary;
};

// Reads the raw card that `role` ("copy", "install") moves whole, and parses
// it, printing its warnings. Anything else, a DexDrive file included (it must
// be converted first), is refused.
[[nodiscard]] Result<RawCard> read_raw_card(const std::filesystem::path& path,
                                            std::string_view role);

// One save of a card file, chosen as `delete` chooses it (ps1/target.h).
struct ChosenSave {
    ps1::LoadedCard loaded;  // the card (for a single-save file, its one-save card)
    ps1::SaveFacts facts;
};

// Reads and loads any card or single-save file the loader table takes,
// printing its warnings, and finds the save `target` names on it.
[[nodiscard]] Result<ChosenSave> read_chosen_save(const std::string& path, std::string_view target);

// Writes `text` to standard output at once (os::write_stdout); a failed
// write (a full disk, a closed pipe) is an error, not a silently shorter
// listing.
[[nodiscard]] Result<void> write_stdout(std::string_view text);

}  // namespace quorvix::commands
