#include "commands/repair.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "commands/arguments.h"
#include "install/card_install.h"
#include "os.h"
#include "prompt.h"
#include "ps1/health.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

constexpr char kNoTerminal[] =
    "cannot confirm repair without a terminal; use --yes to repair without asking";

Error not_repairable(const std::string& card) {
    return Error(fmt::format(
        "repair target must be a raw .srm/.mcd memory-card image or a DexDrive .gme, VMP or MCX "
        "card; refusing to modify '{}'",
        text::visible(card)));
}

}  // namespace

void define(CLI::App& sub, Repair& into) {
    add_flag(sub, "-y,--yes", into.yes, "Repair without asking");
    add_positional(sub, "CARD", ValueKind::Card, into.card);
}

Result<Verdict> run(const Repair& command) {
    const std::string& card = command.card;
    const fs::path path = os::to_path(card);
    const std::string shown = text::visible(card);
    auto file = read_bounded(path);
    if (!file) return std::unexpected(std::move(file).error());
    auto read = ps1::read_card_file(file->bytes, card);
    if (!read || !ps1::is_repairable(read->format)) return std::unexpected(not_repairable(card));
    // Writing the whole card back would pass the missing blocks off as the
    // saves' data.
    if (read->blocks_held < ps1::kBlockCount) {
        return fail(
            fmt::format("repair writes only whole card files; refusing to modify '{}', "
                        "which holds {} of {} blocks",
                        shown, read->blocks_held, ps1::kBlockCount));
    }
    auto replaceable = check_replaceable(path);
    if (!replaceable) return std::unexpected(std::move(replaceable).error());
    print_warnings(*replaceable);

    auto plan = ps1::plan_repair(file->bytes, *read);
    if (!plan) return std::unexpected(std::move(plan).error());
    for (const ps1::Finding& left : plan->left)
        print_warnings({fmt::format("{}; left as it is", left.text)});
    const Verdict verdict = plan->left.empty() ? Verdict::Clean : Verdict::Problems;
    if (plan->changes.empty()) {
        if (plan->left.empty()) {
            fmt::print(stderr, "{} needs no repair; nothing changed\n", shown);
        } else {
            fmt::print(stderr, "{} has nothing repair can mend safely; nothing changed\n", shown);
        }
        return verdict;
    }

    std::string list = fmt::format("Changes to {}:\n", shown);
    for (const std::string& change : plan->changes) list += fmt::format("  {}\n", change);
    fmt::print(stderr, "{}", list);
    if (!command.yes) {
        auto confirmed =
            confirm(fmt::format("Repair {}? (y/n) ", shown), {kNoTerminal, "repair", shown});
        if (!confirmed) return std::unexpected(std::move(confirmed).error());
    }

    auto backup = install::replace_with_new_backup(path, plan->file, file->bytes);
    if (!backup) return std::unexpected(std::move(backup).error());
    fmt::print(stderr, "Repaired {} ({} change(s)); backup: {}\n", shown, plan->changes.size(),
               display_path(*backup));
    return verdict;
}

}  // namespace quorvix::commands
