#pragma once

// The saves of a card as JSON, for scripts: `list --json` prints one object
// per card file (JSON Lines), `show --json` the object of one save. Every
// text is made valid UTF-8 and escaped by the JSON rules as it is written
// (json.h), so neither a control character nor a byte that is not UTF-8
// reaches the output as it is. The field names are a promise to scripts; the
// README lists them.
//
// A card file:  {"path", "format", "warnings", "free_slots", "saves"}, or
//               {"path", "error"} when it cannot be read or loaded
// A save:       {"slot", "slots", "name", "region", "region_code",
//                "product_code", "identifier", "title", "blocks", "size",
//                "deleted", "icon_frames", "comment"}
//
// A save's "comment" is its DexDrive comment as text (ps1::gme_comment_text),
// null for an empty one and for a save of any other card file.
//
// A single-save file has no slots: its "free_slots", "slot" and "slots" are
// null.

#include <optional>
#include <string>
#include <vector>

#include "commands/card_io.h"
#include "error.h"
#include "json.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"

namespace quorvix::commands {

// The members of a save's object, into the object `out` is writing.
void write_save_members(json::Writer& out, const ps1::SlotInfo& save, bool single_save,
                        const std::optional<std::string>& comment);

// The line of a card file, with its line feed, appended to `out`: `path` as
// typed, `card`, `summary` and `comments` of the same file.
void append_card_line(std::string& out, const std::string& path, const ps1::CardView& card,
                      const ps1::CardSummary& summary, const SlotComments& comments);

// The line of a file that could not be listed: its error report's text.
void append_error_line(std::string& out, const std::string& path, const Error& error);

// `list --json`: one line per card file, in order; a file that fails gives
// its error object and the listing goes on. Fails at the end, after the last
// line, when any file failed.
[[nodiscard]] Result<void> list_json(const std::vector<std::string>& cards);

}  // namespace quorvix::commands
