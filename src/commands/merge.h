#pragma once

// `merge`: gathers every active save of many card and single-save files onto
// as few new cards as they fit: OUTPUT, then OUTPUT with "_2", "_3", ...
// before its extension. The saves are taken file by file in the order given,
// slot by slot, and each goes onto the first card with room for it (first
// fit; a card holds 15 blocks, a save is never split across cards). A save
// equal to one already taken, name and data, is taken once; one whose name
// another save already taken has, with other data, goes onto a card without
// that name. Nothing that exists is replaced, and the cards are written all
// or none.

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Merge {
    std::string output;
    std::vector<std::string> cards;
    std::string format;  // -t: the container; empty: OUTPUT's name says
};

// [-t FORMAT] OUTPUT CARDS...
void define(CLI::App& sub, Merge& into);

// The name of the `index`th card (0-based) of a merge into `output`:
// `output` itself, then "_2", "_3", ... before its extension
// ("all.mcd", "all_2.mcd"; "all", "all_2").
[[nodiscard]] std::filesystem::path numbered_card(const std::filesystem::path& output,
                                                  std::size_t index);

// Writes the cards and returns the result lines (one per card, then the
// summary); warnings are printed as they are found.
[[nodiscard]] Result<std::vector<std::string>> merge(const Merge& command);

[[nodiscard]] Result<void> run(const Merge& command);

}  // namespace quorvix::commands
