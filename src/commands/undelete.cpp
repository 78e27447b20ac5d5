/*
 * Restores a deleted save on a card file and words the outcome. apply() loads the card, lets
 * ps1::undelete_save build the changed image and passes that to write_edited; a refusal at either
 * of the first two steps returns before the write is reached.
 */
#include "commands/undelete.h"

#include <fmt/format.h>

#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "ps1/undelete.h"

namespace quorvix::commands {

void define(CLI::App& sub, Undelete& into) {
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   fmt::format("Card holding the deleted save ({})", kWritableCards));
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
}

Result<std::string> apply(const Undelete& command) {
    auto target = read_target(command.card, "undelete");
    if (!target) return std::unexpected(std::move(target).error());
    auto result = ps1::undelete_save(target->read.card, command.target);
    if (!result) return std::unexpected(std::move(result).error());

    auto after = write_edited(command.card, *target, result->image);
    if (!after) return std::unexpected(std::move(after).error());

    // The free count comes from write_edited's result, so it is the one after the edit, not that
    // of the card first read.
    return fmt::format("Restored {} ({} block(s)), {} of 15 free", result->report.name,
                       result->report.blocks, after->free_slots);
}

Result<void> run(const Undelete& command) { return print_result(apply(command)); }

}  // namespace quorvix::commands
