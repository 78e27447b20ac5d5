/*
 * Shows or replaces the comment that one save carries in a DexDrive file. Both paths load the
 * card, refuse a format without comments and resolve the target to a slot through find. Printing
 * then reads the text from the file's bytes, while setting passes the card image back unchanged to
 * write_edited with a single CarriedComment, so the usual rewrite in place does the work.
 */
#include "commands/comment.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "ps1/card_file.h"
#include "ps1/formats/gme.h"
#include "ps1/health.h"
#include "ps1/target.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// The field's last byte stays NUL, ending the text for every reader.
constexpr std::size_t kMaxCommentLength = ps1::kGmeCommentSize - 1;

std::string not_dexdrive(const std::string& card) {
    return fmt::format("'{}' is not a DexDrive .gme file; only DexDrive files carry comments",
                       text::visible(card));
}

Result<void> check_text(std::string_view comment) {
    if (comment.size() > kMaxCommentLength) {
        return fail(fmt::format("a comment is at most {} bytes, not {}", kMaxCommentLength,
                                comment.size()));
    }
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned they fail the second. An empty comment passes, which is what lets it clear the
    // field.
    if (!std::ranges::all_of(comment, [](char c) { return c >= 0x20 && c <= 0x7e; }))
        return fail("a comment must be printable ASCII (no control or non-ASCII characters)");
    return {};
}

// The 0-based slot TARGET names on `card`, and that save's name.
struct Found {
    std::size_t slot = 0;
    std::string name;
};

Result<Found> find(ByteView card, std::string_view target) {
    auto frames = ps1::read_frames(card);
    if (!frames) return std::unexpected(std::move(frames.error()));
    auto slot = ps1::find_target(frames->frames, target);
    if (!slot) return std::unexpected(std::move(slot.error()));
    // The name comes from the directory frame, so messages can name the save even when the target
    // was typed as a slot number.
    return Found{*slot, frames->frames.at(*slot).save_name()};
}

Result<void> print(const Comment& command) {
    auto file = read_bounded(os::to_path(command.card), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file.error()));
    auto read = ps1::read_card_file(file->bytes, command.card);
    if (!read) return std::unexpected(std::move(read.error()));
    // Tested before the target is looked up, so a wrong kind of file is reported as such and not
    // as a missing save.
    if (read->format->comments == nullptr) return fail(not_dexdrive(command.card));
    auto found = find(read->card, command.target);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::optional<std::string> comment =
        read->format->comments->text(file->bytes, found->slot);
    // Having no comment is a success: the note goes to standard error and standard output stays
    // empty.
    if (!comment) {
        fmt::print(stderr, "{} has no comment\n", text::visible(found->name));
        return {};
    }
    return write_stdout(text::visible(*comment) + "\n");
}

Result<void> set(const Comment& command) {
    // The text is checked before the card is opened, so a bad comment fails without any file being
    // read.
    if (auto checked = check_text(command.text); !checked) return checked;
    const std::string& card = command.card;
    auto target = read_writable(card, "comment", "a DexDrive .gme file");
    if (!target) return std::unexpected(std::move(target.error()));
    // Still needed after read_writable, whose last argument only words its refusal: a raw card is
    // writable and gets this far, yet has no comments.
    if (target->read.format->comments == nullptr) return fail(not_dexdrive(card));
    auto found = find(target->read.card, command.target);
    if (!found) return std::unexpected(std::move(found.error()));

    const CarriedComment comment{found->slot, Bytes(command.text.begin(), command.text.end())};
    // No directory frame changes here, so Comments::Kept leaves the other slots' comments alone
    // and only the carried one is written.
    auto after =
        write_edited(card, *target, target->read.card, Comments::Kept, std::span(&comment, 1));
    if (!after) return std::unexpected(std::move(after.error()));
    fmt::print(stderr, "{} the comment of {} in {}\n", command.text.empty() ? "Cleared" : "Set",
               text::visible(found->name), text::visible(card));
    return {};
}

}  // namespace

void define(CLI::App& sub, Comment& into) {
    add_positional(sub, "CARD", ValueKind::Card, into.card, "DexDrive .gme file holding the save");
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
    add_optional_positional(sub, "TEXT", ValueKind::Text, into.text,
                            "The new comment: printable ASCII, at most 255 bytes; empty clears it",
                            into.has_text);
}

Result<void> run(const Comment& command) {
    // The choice rests on has_text and not on an empty `text`, because an empty TEXT is a request
    // to clear the comment.
    return command.has_text ? set(command) : print(command);
}

}  // namespace quorvix::commands
