#pragma once

// What the shell completions offer for a save of a card (a TARGET): the
// program prints it, so that no completion script ever reads a card itself.
// `quorvix --complete-saves CARD`, not in the help, prints one candidate a
// line, "{candidate}\t{description}": each save's slot number, then each
// save name that selects its save when typed. Save names and titles are data
// from the card: a name is offered only when every byte of it is printable
// ASCII (so a shell inserts it quoted as any other word, and it reaches the
// program byte for byte) and it cannot be taken for a slot number; a
// description shows its outside text as text::visible does, so no line holds
// a control character.

#include <string>

#include "ps1/facts.h"

namespace quorvix::commands {

// The candidates for the saves of `summary`, deleted ones included (they can
// be named, as undelete does), in slot order; a name that several saves
// carry once, for the lowest slot, which is the one it selects.
[[nodiscard]] std::string save_candidates(const ps1::CardSummary& summary);

// The candidates for the saves of the card or single-save file at `path`;
// nothing at all for anything that is not a regular file quorvix reads (a
// completion shows no errors, and never waits on a FIFO or a device).
[[nodiscard]] std::string complete_saves(const std::string& path);

}  // namespace quorvix::commands
