/*
 * Carries out the setup, copy and install commands for raw memory cards. Copy and install share an
 * order: the source is read as a card first, then the target is worked out, and an existing target
 * is checked and the user asked before anything is written over it. Each step returns its error at
 * once, so a failure leaves the later steps undone. Install splits into two flows, one that
 * overwrites a card already in the emulator's directory with a backup, and one that adds a new
 * card. Notices go to stderr.
 */
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "install/card_choice.h"
#include "install/card_install.h"
#include "commands/card_io.h"
#include "handlers.h"
#include "install/discovery.h"
#include "install/emulator.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "safe_file.h"
#include "install/saves_dir.h"

namespace quorvix {

namespace {

// Anything at the name itself counts, a dangling link included, and so does
// a device name that has no entry of its own (NUL on Windows). When the name
// cannot be examined the destination is treated as present, so that it is
// never replaced without the tests and the question.
bool destination_exists(const fs::path& dest) {
    auto kind = os::entry_kind(dest);
    // The first look is at the entry itself, so a dangling link ends here as present.
    if (!kind || *kind != os::EntryKind::NotFound) return true;
    auto followed = os::followed_status(dest);
    // Reached only when the name has no entry of its own. A failed look counts as present here
    // too.
    return !followed || followed->kind != os::EntryKind::NotFound;
}

Result<void> install_existing_card(const fs::path& source, const fs::path& card,
                                   ps1::ByteView content) {
    // Comes before the question, since a card installed over itself would gain nothing from a yes.
    if (same_file(source, card)) {
        return fail(fmt::format("source and target are the same file ({}); nothing changed",
                                display_path(card)));
    }
    // A target that fails the check is reported without troubling the user with a question.
    if (auto checked = install::check_target_before_asking(card); !checked) return checked;
    auto confirmed = confirm(
        fmt::format("Overwrite {} with {}? (y/n) ", display_path(card), display_path(source)),
        {"cannot confirm install without a terminal", "install", display_path(card)});
    // A refusal, or having no terminal to ask on, comes back as an error, and the card has not
    // been touched.
    if (!confirmed) return confirmed;

    // Gives back the path of the backup, which the message below passes on so that the user can
    // find the old card.
    auto backup = install::overwrite_with_backup(card, content);
    if (!backup) return std::unexpected(std::move(backup).error());
    fmt::print(stderr, "Installed {} as {} (backup: {})\n", display_path(source),
               display_path(card), display_path(*backup));
    return {};
}

// `announce_existing` is true when the user asked for a new card outright, and false when this
// flow was reached because no existing card was selected.
Result<void> install_as_new_card(const fs::path& source, const fs::path& saves_dir,
                                 install::Emulator emu, ps1::ByteView content,
                                 std::size_t save_count, bool announce_existing) {
    auto target = install::new_card_path(source, saves_dir, emu);
    if (!target) return std::unexpected(std::move(target).error());
    // The target's name is taken apart rather than the source's, so the multi-disc warning is
    // about the name the card will have. It is only a warning; the install goes on.
    auto parsed = install::parse_card_file_name(display_path(target->stem()));
    if (!parsed) return std::unexpected(std::move(parsed).error());
    if (install::is_multi_disc(parsed->base)) install::warn_multi_disc(parsed->base, emu);
    if (announce_existing) {
        auto kind = os::entry_kind(*target);
        // Only a notice hangs on this: if the entry cannot be examined, the notice is left out and
        // the install goes ahead.
        if (kind && *kind != os::EntryKind::NotFound) {
            fmt::print(stderr,
                       "New-card target already exists; it will be backed up if confirmed\n");
        }
    }
    return install::install_new_card(source, *target, content, save_count);
}

}  // namespace

Result<void> run_setup() {
    auto dir = install::ensure_saved_dir();
    if (!dir) return std::unexpected(std::move(dir).error());
    // The emulator is worked out from the directory, so the directory has to be settled first; the
    // emulator then gives the name and the extension shown.
    const install::Emulator emu = install::detect_emulator(*dir);
    fmt::print(stderr, "{} memory-card directory: {} (.{})\n", install::display_name(emu),
               display_path(*dir), install::card_extension(emu));
    return {};
}

// The destination is resolved with the help of the source, so the source must come first. Reading
// the card before that means that a bad source is reported before any question about the
// destination.
Result<void> run_copy(const std::string& source_text, const std::string& dest_text) {
    auto source = install::resolve_copy_source_in_dir(source_text);
    if (!source) return std::unexpected(std::move(source).error());

    auto card = commands::read_raw_card(*source, "copy");
    if (!card) return std::unexpected(std::move(card).error());

    auto dest = install::resolve_copy_destination(os::to_path(dest_text), *source);
    if (!dest) return std::unexpected(std::move(dest).error());
    // Checked on the resolved paths, not on the texts typed, which may name one file in two ways.
    if (same_file(*source, *dest)) {
        return fail(fmt::format("source and destination are the same file ({}); nothing changed",
                                display_path(*dest)));
    }

    // What the destination holds when the user decides: the write goes ahead
    // only while it still holds that. A destination that was not there must
    // not be there at the rename either.
    os::Bytes snapshot;
    // The rule for a destination that is absent; it is swapped for the stricter comparison only
    // when something is found there.
    Replacing rule = Replacing::nothing();
    if (destination_exists(*dest)) {
        if (auto checked = install::check_target_before_asking(*dest); !checked) return checked;
        // Read before the question is put, so that a change made while the prompt waits is noticed
        // at the write.
        auto held = read_snapshot(*dest);
        if (!held) return std::unexpected(std::move(held).error());
        // Kept in a variable outside this block, so the bytes given to the rule are still there
        // when the write uses it.
        snapshot = std::move(*held);
        rule = Replacing::unchanged(snapshot);
        auto confirmed = confirm(
            fmt::format("Overwrite {} with {}? (y/n) ", display_path(*dest), display_path(*source)),
            {"cannot confirm overwrite without a terminal", "copy", display_path(*dest)});
        if (!confirmed) return confirmed;
    }

    // The content goes to a temporary file first and takes the destination's name only under the
    // rule chosen above.
    auto written = write_temp_then_persist(*dest, card->content, "creating temporary copy file",
                                           rule, fmt::format("writing {}", display_path(*dest)));
    if (!written) return std::unexpected(std::move(written).error());
    commands::print_warnings(*written);
    // The new file is already in place at this point, so an error from here does not mean that the
    // destination is unchanged.
    if (auto verified = install::verify_written_card(*dest); !verified) return verified;
    fmt::print(stderr, "Copied {} to {} ({} save(s))\n", display_path(*source), display_path(*dest),
               card->summary.saves.size());
    return {};
}

Result<void> run_install(bool new_card, const std::string& source_text) {
    const fs::path source = os::to_path(source_text);
    auto card = commands::read_raw_card(source, "install");
    if (!card) return std::unexpected(std::move(card).error());
    // A reference into `card`, which must stay alive until the install flows below have returned.
    const os::Bytes& content = card->content;
    const std::size_t save_count = card->summary.saves.size();

    auto saves_dir = install::ensure_saved_dir();
    if (!saves_dir) return std::unexpected(std::move(saves_dir).error());
    const install::Emulator emu = install::detect_emulator(*saves_dir);
    // Listed even for a new card, so an unreadable directory stops both flows.
    auto cards = install::find_card_files(*saves_dir, emu);
    if (!cards) return std::unexpected(std::move(cards).error());

    if (new_card) return install_as_new_card(source, *saves_dir, emu, content, save_count, true);

    // Chooses among the cards found. A result without a card is not an error; it leads to the
    // new-card flow, this time without the notice about an existing target.
    auto target = install::select_install_target(source_text, *saves_dir, emu, *cards);
    if (!target) return std::unexpected(std::move(target).error());
    if (!target->card)
        return install_as_new_card(source, *saves_dir, emu, content, save_count, false);
    return install_existing_card(source, *target->card, content);
}

}  // namespace quorvix
