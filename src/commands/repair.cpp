/*
 * Mends a card file in place after showing what will change. run() reads the file, has a plan made
 * that holds the findings left alone, the list of changes and the complete mended file, asks for
 * consent unless --yes is given, and then replaces the file while keeping a backup. Nothing on
 * disk is touched before that last step.
 */
#include "commands/repair.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "backup.h"
#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card_file.h"
#include "ps1/health.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

constexpr char kNoTerminal[] =
    "cannot confirm repair without a terminal; use --yes to repair without asking";

constexpr char kRepairable[] =
    "a raw .srm/.mcd memory-card image or a DexDrive .gme, VGS, VMP or MCX card";

}  // namespace

void define(CLI::App& sub, Repair& into) {
    add_flag(sub, "-y,--yes", into.yes, "Repair without asking");
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   fmt::format("Card to mend where it is ({})", kWritableCards));
}

// The verdict tells what remains, not whether anything was changed: two changes with nothing left
// give Clean, two changes with one finding left give Problems. Failures come back as errors
// instead.
Result<Verdict> run(const Repair& command) {
    const std::string& card = command.card;
    const fs::path path = os::to_path(card);
    const std::string shown = text::visible(card);
    auto target = read_writable(card, "repair", kRepairable);
    if (!target) return std::unexpected(std::move(target).error());

    auto plan = ps1::plan_repair(target->file, target->read);
    if (!plan) return std::unexpected(std::move(plan).error());
    // Shown before the question, so the user knows what the repair will not cover when answering.
    for (const ps1::Finding& left : plan->left)
        print_warnings({fmt::format("{}; left as it is", left.text)});
    const Verdict verdict = plan->left.empty() ? Verdict::Clean : Verdict::Problems;
    // Returns before the question and the backup, so a run with nothing to change leaves no backup
    // file.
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
    // --yes skips only the question; the list of changes has been printed by then either way.
    if (!command.yes) {
        auto confirmed =
            confirm(fmt::format("Repair {}? (y/n) ", shown), {kNoTerminal, "repair", shown});
        if (!confirmed) return std::unexpected(std::move(confirmed).error());
    }

    // Gets the mended bytes and also the bytes the plan was made from.
    auto backup = replace_with_new_backup(path, plan->file, target->file);
    if (!backup) return std::unexpected(std::move(backup).error());
    fmt::print(stderr, "Repaired {} ({} change(s)); backup: {}\n", shown, plan->changes.size(),
               display_path(*backup));
    return verdict;
}

}  // namespace quorvix::commands
