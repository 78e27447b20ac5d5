#pragma once

// `import`: copies a save, chosen in its source by slot number or save name
// (or the one save the source holds), from a card or single-save file into a
// card in place, under its own name or another. It reads and tests its input, computes the new
// image in memory, parses it again (printing its warnings) and replaces the card through a
// temporary file, which fails rather than undo a change another program made
// to the card meanwhile. Every test and question comes before that one write.
//
// With --all every active save of the source comes into the card in that one
// edit, or none does: when a name is taken on the card or they do not all
// fit, nothing is written and the refusal names those saves (with
// --skip-existing the saves whose name is taken are left out and listed).

#include <functional>
#include <string>

#include "error.h"
#include "prompt.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Import {
    std::string card;  // paths and names as typed
    std::string source;
    std::string target;  // a slot number or save name in the source
    bool target_given = false;
    std::string as;  // --as NEWNAME: the name the save arrives under
    bool as_given = false;
    bool all = false;            // --all: every active save of the source
    bool skip_existing = false;  // --skip-existing: with --all, leave out names taken
};

// CARD SOURCE [TARGET] [--as NEWNAME], or --all [--skip-existing] CARD SOURCE.
void define(CLI::App& sub, Import& into);

[[nodiscard]] Result<void> run(const Import& command);

// How the import asks before it replaces a save of the same name: success
// to go ahead (prompt.h's confirm asks on the terminal).
using ConfirmOverwrite =
    std::function<Result<void>(std::string_view question, const ConfirmMessages& messages)>;

// The one save's import run() makes without --all, its result line returned
// without printing it (the warnings on the way go through print_warnings);
// run() prints the line.
[[nodiscard]] Result<std::string> apply(const Import& command,
                                        const ConfirmOverwrite& ask = confirm);

}  // namespace quorvix::commands
