#pragma once

// The saves of a card as JSON, for scripts: `list --json` prints one object
// per card file (JSON Lines), `show --json` the object of one save. Every
// text is made valid UTF-8 first and escaped by the JSON rules, so neither a
// control character nor a byte that is not UTF-8 reaches the output as it
// is. The field names are a promise to scripts; the README lists them.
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

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "commands/card_io.h"
#include "error.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"

namespace quorvix::commands {

using Json = nlohmann::ordered_json;

[[nodiscard]] Json save_json(const ps1::SaveFacts& save, bool single_save,
                             const std::optional<std::string>& comment);

// `path` as typed; `loaded`, `facts` and `comments` of the same file.
[[nodiscard]] Json card_json(const std::string& path, const ps1::LoadedCard& loaded,
                             const ps1::CardFacts& facts, const SlotComments& comments);

// The object of a file that could not be listed: its error report's text.
[[nodiscard]] Json error_json(const std::string& path, const Error& error);

// `value` on one line, tokens without spaces between them, and a line feed.
[[nodiscard]] std::string json_line(const Json& value);

// `list --json`: one line per card file, in order; a file that fails gives
// its error object and the listing goes on. Fails at the end, after the last
// line, when any file failed.
[[nodiscard]] Result<void> list_json(const std::vector<std::string>& cards);

}  // namespace quorvix::commands
