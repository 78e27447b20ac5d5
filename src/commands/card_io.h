#pragma once

// What the command handlers share besides prompt.h's warnings: reading the
// raw card that copy and install move whole, reading and rewriting the raw
// card an editing command changes in place, and writing standard output. Every command reads its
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

// Any card or single-save file the loader table takes, and what can be told
// of its saves.
struct AnyCard {
    ps1::LoadedCard loaded;  // the card (for a single-save file, its one-save card)
    ps1::CardFacts facts;
};

// Reads and loads `path`, printing the load warnings and the card's.
[[nodiscard]] Result<AnyCard> read_any_card(const std::string& path);

// One save of a card file, chosen as `delete` chooses it (ps1/target.h).
struct ChosenSave {
    ps1::LoadedCard loaded;  // the card (for a single-save file, its one-save card)
    ps1::SaveFacts facts;
};

// Reads and loads any card or single-save file the loader table takes,
// printing its warnings, and finds the save `target` names on it.
[[nodiscard]] Result<ChosenSave> read_chosen_save(const std::string& path, std::string_view target);

// Reads the raw card an editing command (`command`: "import", "delete", ...)
// changes in place: raw by its length, its signature left to the directory
// reading; "{command} target must be a raw .srm/.mcd memory-card image ..."
// otherwise. A card with other hard links is warned about here, before any
// question.
[[nodiscard]] Result<ps1::Bytes> read_target(const std::string& card, std::string_view command);

// Parses the edited image (printing its warnings) and replaces the card,
// which held `started_from` when it was read, with it; the summary is
// returned for the result line.
[[nodiscard]] Result<ps1::CardSummary> write_edited(const std::string& card,
                                                    const ps1::Bytes& started_from,
                                                    const ps1::Bytes& image);

// Writes `text` to standard output at once (os::write_stdout); a failed
// write (a full disk, a closed pipe) is "writing standard output", not a
// silently shorter output.
[[nodiscard]] Result<void> write_stdout(std::string_view text);

}  // namespace quorvix::commands
