/*
 * Puts a raw card where the emulator looks for it, either over an existing card or as a new one
 * named by convention. run() reads and checks the source, finds the saves directory and its
 * emulator, and then chooses the target: --new goes straight to a new card, otherwise a card is
 * found by name or picked by the user. Both paths end in a function that tests the target, asks,
 * and only then writes, backing up a card it overwrites. No question is asked before the source
 * has been read and the directory listed.
 */
#include "commands/install.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/install_questions.h"
#include "install/card_choice.h"
#include "install/card_install.h"
#include "install/discovery.h"
#include "install/emulator.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

constexpr const char* kNoTerminal = "cannot confirm install without a terminal";
constexpr char kNewCardHelp[] =
    "Create a convention-named card instead of choosing an existing card to overwrite";

// The order matters: the tests that need no answer come first, so the user is not asked about a
// target that would be refused anyway, and the backup and overwrite follow only a yes.
Result<void> install_existing_card(const fs::path& source, const fs::path& card, ByteView content) {
    if (same_file(source, card)) {
        return fail(fmt::format("source and target are the same file ({}); nothing changed",
                                display_path(card)));
    }
    auto checked = install::check_target_before_asking(card);
    if (!checked) return std::unexpected(std::move(checked).error());
    print_warnings(*checked);
    auto confirmed = confirm(
        fmt::format("Overwrite {} with {}? (y/n) ", display_path(card), display_path(source)),
        {"cannot confirm install without a terminal", "install", display_path(card)});
    if (!confirmed) return confirmed;

    auto backup = install::overwrite_with_backup(card, content);
    if (!backup) return std::unexpected(std::move(backup).error());
    fmt::print(stderr, "Installed {} as {} (backup: {})\n", display_path(source),
               display_path(card), display_path(*backup));
    return {};
}

// Prints the emulator's advice for a multi-disc title on standard error.
void warn_multi_disc(std::string_view title, install::Emulator emu) {
    fmt::print(stderr, "{}", install::multi_disc_warning(title, emu));
}

// Puts `content` (read from `source`, holding `save_count` saves) at the
// convention-named `target` after the user confirms: a new card is created,
// an existing one is backed up and overwritten. Refuses when source and
// target are the same file, an existing target that is not a regular file,
// and without a terminal.
Result<void> install_new_card(const fs::path& source, const fs::path& target, ByteView content,
                              std::size_t save_count) {
    if (same_file(source, target)) {
        return fail(fmt::format("source and destination are the same file ({}); nothing changed",
                                display_path(target)));
    }
    // Looked up once; the answer decides whether the target is tested, which verb the question
    // uses and which of the two writes follows. A failed lookup is an error and is not taken as
    // "does not exist".
    auto exists = install::target_exists(target);
    if (!exists) return std::unexpected(std::move(exists).error());
    if (*exists) {
        auto checked = install::check_target_before_asking(target);
        if (!checked) return std::unexpected(std::move(checked).error());
        print_warnings(*checked);
    }

    auto confirmed = confirm(fmt::format("{} {} from {}? (y/n) ", *exists ? "Overwrite" : "Create",
                                         display_path(target), display_path(source)),
                             {kNoTerminal, "install", display_path(target)});
    if (!confirmed) return confirmed;

    if (*exists) {
        auto backup = install::overwrite_with_backup(target, content);
        if (!backup) return std::unexpected(std::move(backup).error());
        fmt::print(stderr, "Installed {} as {} (backup: {})\n", display_path(source),
                   display_path(target), display_path(*backup));
        return {};
    }
    auto created = install::create_new_card(target, content);
    if (!created) return std::unexpected(std::move(created).error());
    // Warnings come before the test of `verified`, so they are shown even when that test fails.
    print_warnings(created->warnings);
    // create_new_card can succeed while its check of the card does not. That error is returned in
    // place of the success line.
    if (!created->verified) return created->verified;
    fmt::print(stderr, "Created new card {} from {} ({} save(s))\n", display_path(target),
               display_path(source), save_count);
    return {};
}

// Works out the convention-named path and warns about a multi-disc title before install_new_card
// asks its question. `announce_existing` is true only for --new, and adds a notice that the name
// is already taken.
Result<void> install_as_new_card(const fs::path& source, const fs::path& saves_dir,
                                 install::Emulator emu, ByteView content, std::size_t save_count,
                                 bool announce_existing) {
    auto target = install::new_card_path(source, saves_dir, emu);
    if (!target) return std::unexpected(std::move(target).error());
    // The title is parsed from the new card's own file name, not from the source's, so the warning
    // speaks of the name that will be used.
    auto parsed = install::parse_card_file_name(display_path(target->stem()));
    if (!parsed) return std::unexpected(std::move(parsed).error());
    if (install::is_multi_disc(parsed->base)) warn_multi_disc(parsed->base, emu);
    if (announce_existing) {
        auto kind = os::entry_kind(*target);
        // A failed lookup only drops the notice here; install_new_card looks at the target again
        // and returns its own error.
        if (kind && *kind != os::EntryKind::NotFound) {
            fmt::print(stderr,
                       "New-card target already exists; it will be backed up if confirmed\n");
        }
    }
    return install_new_card(source, *target, content, save_count);
}

// The card to overwrite, found by the source's name or picked by the user.
Result<install::InstallTarget> install_target(const std::string& source, const fs::path& saves_dir,
                                              install::Emulator emu,
                                              std::span<const fs::path> cards) {
    auto choice = install::select_install_target(source, saves_dir, emu, cards);
    if (!choice) return std::unexpected(std::move(choice).error());
    // The choice holds either a card already found or the material for a question. A found card
    // ends the search after its note is printed, so std::get below can count on the picker.
    if (auto* found = std::get_if<install::FoundCard>(&*choice)) {
        (void)std::fputs(found->note.c_str(), stderr);
        return install::InstallTarget{std::move(found->card)};
    }
    const auto& picker = std::get<install::CardPicker>(*choice);
    auto answer = ask(picker);
    if (!answer) return std::unexpected(std::move(answer).error());
    // The result may hold no card, which run() takes as a wish for a new one.
    return install::picked_install_target(picker, *answer);
}

}  // namespace

void define(CLI::App& sub, Install& into) {
    // A flag takes no value: "--new=yes" is a usage error, not a "yes".
    add_flag(sub, "-n,--new", into.new_card, kNewCardHelp);
    add_positional(sub, "SOURCE", ValueKind::Card, into.source,
                   "Raw card (.srm/.mcd/.mcr) to install");
}

// The source is read and its saves are counted before the saves directory is looked for, so a bad
// source stops the command first.
Result<void> run(const Install& command) {
    const fs::path source = os::to_path(command.source);
    auto card = read_raw_card(source, "install");
    if (!card) return std::unexpected(std::move(card).error());
    const Bytes& content = card->content;
    const std::size_t save_count = card->summary.saves.size();

    auto saves_dir = ensure_saved_dir();
    if (!saves_dir) return std::unexpected(std::move(saves_dir).error());
    const install::Emulator emu = install::detect_emulator(*saves_dir);
    // Listed even for a new card, so an unreadable directory stops both flows.
    auto cards = install::find_card_files(*saves_dir, emu);
    if (!cards) return std::unexpected(std::move(cards).error());

    if (command.new_card)
        return install_as_new_card(source, *saves_dir, emu, content, save_count, true);

    auto target = install_target(command.source, *saves_dir, emu, *cards);
    if (!target) return std::unexpected(std::move(target).error());
    // An empty card sends the picked "new card" down the same path as --new, but without the
    // notice about an existing file; the question still says "Overwrite" if there is one.
    if (!target->card)
        return install_as_new_card(source, *saves_dir, emu, content, save_count, false);
    return install_existing_card(source, *target->card, content);
}

}  // namespace quorvix::commands
