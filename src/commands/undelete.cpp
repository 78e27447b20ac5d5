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

Result<void> run(const Undelete& command) {
    auto target = read_target(command.card, "undelete");
    if (!target) return std::unexpected(std::move(target).error());
    auto result = ps1::undelete_save(target->read.card, command.target);
    if (!result) return std::unexpected(std::move(result).error());

    auto after = write_edited(command.card, *target, result->image);
    if (!after) return std::unexpected(std::move(after).error());

    fmt::print(stderr, "Restored {} ({} block(s)), {} of 15 free\n", result->report.name,
               result->report.blocks, after->free_slots);
    return {};
}

}  // namespace quorvix::commands
