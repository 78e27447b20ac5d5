#pragma once

// `show`: one save of a card, chosen as `delete` chooses it, as aligned
// "Label: value" lines and, when standard output is a terminal that takes
// colour, its icon drawn in 24-bit colour with half-block characters (two
// pixel rows per text row, the pictures side by side). With --json, the
// save's object as `list --json` has it, and its icon's pixels.

#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "ps1/facts.h"
#include "ps1/icon.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Show {
    std::string card;  // as typed
    std::string target;
    bool json = false;
    std::string color = "auto";  // --color: auto, always or never
};

// [--json] [--color WHEN] CARD TARGET.
void define(CLI::App& sub, Show& into);

[[nodiscard]] Result<void> run(const Show& command);

// The field lines, each ending in a line feed. `single_save` names the
// format of a single-save file ("MCS"), whose save has no slots; empty for a
// save on a card. A "Comment" line ends them when the save has `comment`
// (a DexDrive comment).
[[nodiscard]] std::string format_details(const ps1::SlotInfo& save, std::string_view single_save,
                                         const std::optional<std::string>& comment = std::nullopt);

// The icon as text rows for a terminal: the upper half block U+2580 with the
// upper pixel as foreground and the lower as background colour (the lower
// half block U+2584 when only the lower pixel is drawn, a space when
// neither), transparent pixels in the terminal's own background, the
// pictures two columns apart. Each row ends with the colours reset and a
// line feed.
[[nodiscard]] std::string draw_icon(const ps1::Icon& icon);

// Whether `show` draws in colour: "always", "never", or for "auto" when
// standard output is a terminal, NO_COLOR is unset or empty and TERM is not
// "dumb".
[[nodiscard]] bool colour_wanted(std::string_view when);

}  // namespace quorvix::commands
