/*
 * Removes one save from a card file. apply() reads the card, edits an image in memory, writes it
 * back and returns the result line, which run() passes to print_result().
 */
#include "commands/delete.h"

#include <fmt/format.h>

#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "ps1/delete.h"

namespace quorvix::commands {

void define(CLI::App& sub, Delete& into) {
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   fmt::format("Card to delete from ({})", kWritableCards));
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
}

Result<std::string> apply(const Delete& command) {
    const std::string& card = command.card;
    auto target = read_target(card, "delete");
    if (!target) return std::unexpected(std::move(target.error()));
    auto result = ps1::delete_save(target->read.card, command.target);
    if (!result) return std::unexpected(std::move(result.error()));

    // The target as first read goes along with the new image, so a card changed meanwhile can be
    // noticed.
    auto after = write_edited(card, *target, result->image, Comments::ClearedWhereChanged);
    if (!after) return std::unexpected(std::move(after.error()));

    // Name and blocks come from the deletion's report, the free count from the card after the
    // edit.
    return fmt::format("Deleted {} ({} block(s)), {} of 15 free", result->report.name,
                       result->report.blocks, after->free_slots);
}

Result<void> run(const Delete& command) { return print_result(apply(command)); }

}  // namespace quorvix::commands
