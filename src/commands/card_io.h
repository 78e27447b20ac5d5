#pragma once

// What the command handlers share besides prompt.h's warnings: reading the
// raw card that copy and install move whole, reading and rewriting the card
// file an editing command changes in place, and writing standard output.
// Every command reads its cards through read_bounded (safe_file.h), which
// never reads more than ps1::kCardReadBound bytes, however large the file,
// device or pipe it is given; list reads some in part (summary_reader.h).

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/health.h"

namespace quorvix::commands {

struct RawCard {
    Bytes content;
    ps1::CardSummary summary;
};

// Reads the raw card that `role` ("copy", "install") moves whole, and parses
// it, printing its warnings. Anything else, a DexDrive file included (it must
// be converted first), is refused.
[[nodiscard]] Result<RawCard> read_raw_card(const std::filesystem::path& path,
                                            std::string_view role);

// The comment of each of the 15 slots as text, as the format keeps them (a
// DexDrive file), nothing for an empty one; every slot is empty for a card
// file of a format without comments.
using SlotComments = std::array<std::optional<std::string>, ps1::kSlotCount>;

// The comments of `content`, a card file `format` read.
[[nodiscard]] SlotComments slot_comments(ByteView content, const ps1::CardFileFormat* format);

// Any card or single-save file the loader table takes, and what can be told
// of its saves.
struct AnyCard {
    os::ReadBytes content;  // the file's bytes, which `card` may view
    ps1::CardView card;     // the card (for a single-save file, its one-save card)
    ps1::CardSummary summary;

    // The comment of 0-based `slot` as text, as slot_comments tells it.
    [[nodiscard]] std::optional<std::string> comment(std::size_t slot) const;
    // Its bytes as stored (ps1::gme_comment), as a save moved into another
    // DexDrive file takes it along; empty for a file of any other kind.
    [[nodiscard]] Bytes comment_bytes(std::size_t slot) const;
};

// Reads and loads `path`, printing the load warnings and the card's.
[[nodiscard]] Result<AnyCard> read_any_card(const std::string& path);

// One save of a card file, chosen as `delete` chooses it (ps1/target.h).
struct ChosenSave {
    os::ReadBytes content;  // the file's bytes, which `card` may view
    ps1::CardView card;     // the card (for a single-save file, its one-save card)
    ps1::SlotInfo save;
    std::optional<std::string> comment;  // its DexDrive comment
};

// Reads and loads any card or single-save file the loader table takes,
// printing its warnings, and finds the save `target` names on it.
[[nodiscard]] Result<ChosenSave> read_chosen_save(const std::string& path, std::string_view target);

// A card file an editing command changes where it is: the file as read, and
// the card it holds with the loader row it was read by.
struct EditTarget {
    Bytes file;
    ps1::CardFile read;
};

// Reads the card file an editing command (`command`: "import", "delete", ...)
// changes in place: a raw card (by its length, its signature left to the
// directory reading) or a card in any container written back whole (gme,
// vgs, vmp, mcx; ps1::is_writable). Anything else is refused as "{command}
// target must be {accepted}; refusing to modify '{card}'", a DexDrive file
// cut short as holding only some of the card's blocks. A card with other
// hard links is warned about here, before any question.
[[nodiscard]] Result<EditTarget> read_writable(const std::string& card, std::string_view command,
                                               std::string_view accepted);

// read_writable for import, delete and undelete, which tell a file they do
// not write "{command} target must be a raw .srm/.mcd memory-card image
// (131072 bytes); ...".
[[nodiscard]] Result<EditTarget> read_target(const std::string& card, std::string_view command);

// What an edit does to a DexDrive file's per-save comments: each is kept,
// or the comments of the slots whose directory frames changed are cleared (a
// save removed or replaced takes its comment along).
enum class Comments { Kept, ClearedWhereChanged };

// A comment an imported save brings along, for the first slot it was placed
// in (0-based).
struct CarriedComment {
    std::size_t slot = 0;
    Bytes text;
};

// Parses the edited card `image` (printing its warnings), wraps it in the
// target's container as it was read, its comments as `comments` and `carried`
// say, and replaces the file, which must still hold what was read, with it;
// the summary is returned for the result line.
[[nodiscard]] Result<ps1::CardSummary> write_edited(const std::string& card,
                                                    const EditTarget& target, const Bytes& image,
                                                    Comments comments = Comments::Kept,
                                                    std::span<const CarriedComment> carried = {});

// Whether `dir`, where a command writes new files, is a directory (true) or
// nothing yet (false: the command creates it once everything else has been
// checked); anything else is refused as "cannot {verb} into {dir}: it is not
// a directory; nothing changed".
[[nodiscard]] Result<bool> output_directory_exists(const std::filesystem::path& dir,
                                                   std::string_view verb);

// A file name as Windows and most other systems' file names compare it: two
// names that differ only in the case of ASCII letters are one file there.
[[nodiscard]] std::string folded_name(const std::filesystem::path& name);

// Prints a change's result line and a line feed on standard error, or passes
// its error on.
[[nodiscard]] Result<void> print_result(const Result<std::string>& line);

// Writes `text` to standard output at once (os::write_stdout); a failed
// write (a full disk, a closed pipe) is "writing standard output", not a
// silently shorter output.
[[nodiscard]] Result<void> write_stdout(std::string_view text);

}  // namespace quorvix::commands
