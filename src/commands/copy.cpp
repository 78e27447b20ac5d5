#include "commands/copy.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/install_questions.h"
#include "install/card_choice.h"
#include "install/card_install.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card_file.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

// Anything at the name itself counts, a dangling link included, and so does
// a device name that has no entry of its own (NUL on Windows). When the name
// cannot be examined the destination is treated as present, so that it is
// never replaced without the tests and the question.
bool destination_exists(const fs::path& dest) {
    auto kind = os::entry_kind(dest);
    if (!kind || *kind != os::EntryKind::NotFound) return true;
    auto followed = os::followed_status(dest);
    return !followed || followed->kind != os::EntryKind::NotFound;
}

// The card SOURCE names, found or picked by the user.
Result<fs::path> copy_source(const std::string& typed) {
    auto choice = install::resolve_copy_source_in_dir(typed);
    if (!choice) return std::unexpected(std::move(choice).error());
    if (auto* found = std::get_if<install::FoundCard>(&*choice)) {
        (void)std::fputs(found->note.c_str(), stderr);
        return std::move(found->card);
    }
    const auto& picker = std::get<install::CardPicker>(*choice);
    auto answer = ask(picker);
    if (!answer) return std::unexpected(std::move(answer).error());
    return install::picked_copy_source(picker, *answer);
}

}  // namespace

void define(CLI::App& sub, Copy& into) {
    add_positional(sub, "SOURCE", ValueKind::Text, into.source,
                   "Card of the saves directory (its file name, or the start of it), or a path");
    add_positional(sub, "DEST", ValueKind::File, into.dest,
                   "File to write, or a directory to copy into");
}

Result<void> run(const Copy& command) {
    auto source = copy_source(command.source);
    if (!source) return std::unexpected(std::move(source).error());

    auto card = read_raw_card(*source, "copy");
    if (!card) return std::unexpected(std::move(card).error());

    auto dest = install::resolve_copy_destination(os::to_path(command.dest), *source);
    if (!dest) return std::unexpected(std::move(dest).error());
    if (same_file(*source, *dest)) {
        return fail(fmt::format("source and destination are the same file ({}); nothing changed",
                                display_path(*dest)));
    }

    // What the destination holds when the user decides: the write goes ahead
    // only while it still holds that. A destination that was not there must
    // not be there at the rename either.
    Bytes snapshot;
    Replacing rule = Replacing::nothing();
    if (destination_exists(*dest)) {
        auto checked = install::check_target_before_asking(*dest);
        if (!checked) return std::unexpected(std::move(checked).error());
        print_warnings(*checked);
        auto held = read_snapshot(*dest, ps1::kCardReadBound);
        if (!held) return std::unexpected(std::move(held).error());
        snapshot = std::move(*held);
        rule = Replacing::unchanged(snapshot, ps1::kCardReadBound);
        auto confirmed = confirm(
            fmt::format("Overwrite {} with {}? (y/n) ", display_path(*dest), display_path(*source)),
            {"cannot confirm overwrite without a terminal", "copy", display_path(*dest)});
        if (!confirmed) return confirmed;
    }

    auto written = write_temp_then_persist(*dest, card->content, "creating temporary copy file",
                                           rule, fmt::format("writing {}", display_path(*dest)));
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(*written);
    if (auto verified = install::verify_written_card(*dest); !verified) return verified;
    fmt::print(stderr, "Copied {} to {} ({} save(s))\n", display_path(*source), display_path(*dest),
               card->summary.saves.size());
    return {};
}

}  // namespace quorvix::commands
