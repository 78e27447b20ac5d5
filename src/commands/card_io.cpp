/*
 * Loads card files for the command handlers and puts edited ones back. The readers fetch bytes
 * through read_bounded, hand them to the ps1 loaders and print warnings as they come up; a failure
 * ends the call and is passed up as the Result's error. An edit has two halves: read_writable
 * returns an EditTarget with the bytes as read and the card found in them, then write_edited takes
 * that same EditTarget with the new card image, rebuilds the container and replaces the file.
 */
#include "commands/card_io.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "os.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/health.h"
#include "ps1/target.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

Result<void> write_stdout(std::string_view text) {
    if (auto written = os::write_stdout(text); !written) {
        return std::unexpected(Error(written.error().text()).context("writing standard output"));
    }
    return {};
}

Result<void> print_result(const Result<std::string>& line) {
    if (!line) return std::unexpected(line.error());
    fmt::print(stderr, "{}\n", *line);
    return {};
}

SlotComments slot_comments(ByteView content, const ps1::CardFileFormat* format) {
    SlotComments comments;
    // `format` itself may be null as well as its comment table; in both cases the array goes back
    // with no slot filled in.
    if (format == nullptr || format->comments == nullptr) return comments;
    for (std::size_t slot = 0; slot < comments.size(); ++slot)
        comments.at(slot) = format->comments->text(content, slot);
    return comments;
}

Result<AnyCard> read_any_card(const std::string& path) {
    auto file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());
    auto card = ps1::view_card(file->bytes, path);
    if (!card) return std::unexpected(std::move(card).error());
    print_warnings(card->warnings);
    auto summary = ps1::parse_raw(card->card());
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings);
    // The size warnings are a separate list that is printed here alone: read_raw_card and
    // write_edited print just `warnings` of their summaries.
    print_warnings(summary->size_warnings);
    // The view stays valid: moving the bytes moves their buffer whole.
    return AnyCard{std::move(file->bytes), std::move(*card), std::move(*summary)};
}

std::optional<std::string> AnyCard::comment(std::size_t slot) const {
    // The text is looked up in `content`, the whole file, and not in the card's own bytes, because
    // a DexDrive file keeps its comments in the header outside the card image.
    if (card.format == nullptr || card.format->comments == nullptr) return std::nullopt;
    return card.format->comments->text(content, slot);
}

Bytes AnyCard::comment_bytes(std::size_t slot) const {
    if (card.format == nullptr || card.format->comments == nullptr) return {};
    // `field` only views `content`, so its bytes are copied out and the result can outlive this
    // AnyCard.
    const ByteView field = card.format->comments->field(content, slot);
    return Bytes(field.begin(), field.end());
}

Result<ChosenSave> read_chosen_save(const std::string& path, std::string_view target) {
    auto card = read_any_card(path);
    if (!card) return std::unexpected(std::move(card).error());
    auto chosen = ps1::find_save(card->summary, target);
    if (!chosen) return std::unexpected(std::move(chosen).error());
    // `chosen` refers to an entry of card->summary, which does not travel with the ChosenSave, so
    // the entry is copied.
    ps1::SlotInfo save = **chosen;
    // This must come before the return below: comment() reads card->content, which is moved from
    // there.
    std::optional<std::string> comment = card->comment(save.slot_index);
    return ChosenSave{std::move(card->content), std::move(card->card), std::move(save),
                      std::move(comment)};
}

Result<ps1::CardSummary> write_edited(const std::string& card, const EditTarget& target,
                                      const Bytes& image, Comments comments,
                                      std::span<const CarriedComment> carried) {
    // Parsing comes first, so an image that does not parse ends the edit while the file is still
    // untouched.
    auto summary = ps1::parse_raw(image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);
    auto file = ps1::rewrap_card(target.file, *target.read.format, image);
    if (!file) return std::unexpected(std::move(file.error()));
    // `slots` is null for a format without comments; `carried` is then dropped without a message.
    if (const ps1::CommentSlots* slots = target.read.format->comments) {
        if (comments == Comments::ClearedWhereChanged)
            slots->clear_changed(*file, target.read.card);
        // Setting has to follow clearing. An import changes the directory frame of the slot it
        // fills, so clear_changed would wipe a comment that had been set there before it ran.
        for (const CarriedComment& comment : carried) slots->set(*file, comment.slot, comment.text);
    }
    auto written =
        replace_file_atomically(os::to_path(card), *file, target.file, ps1::kCardReadBound);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    return std::move(*summary);
}

Result<bool> output_directory_exists(const std::filesystem::path& dir, std::string_view verb) {
    if (os::is_directory(dir)) return true;
    auto kind = os::entry_kind(dir);
    // Only a definite NotFound counts as nothing there yet. A lookup that fails, like an entry of
    // another kind, falls through to the refusal, so the caller never goes on to create a
    // directory on a guess.
    if (kind && *kind == os::EntryKind::NotFound) return false;
    return fail(fmt::format("cannot {} into {}: it is not a directory; nothing changed", verb,
                            display_path(dir)));
}

std::string folded_name(const std::filesystem::path& name) {
    std::string out = os::path_string(name);
    // Plain arithmetic keeps the folding independent of the locale: "Save.SRM" becomes "save.srm",
    // with 'S' (83) - 65 + 97 = 115, 's'. Bytes outside A to Z, those of multibyte UTF-8
    // characters included, stay as they are.
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Result<EditTarget> read_writable(const std::string& card, std::string_view command,
                                 std::string_view accepted) {
    auto file = read_bounded(os::to_path(card), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file.error()));
    const std::string shown = text::visible(card);
    auto read = ps1::read_card_file(file->bytes, card);
    // A file no loader takes and one whose format cannot be written back get the same refusal; the
    // loader's own error is not shown. `read` is tested first because `format` exists only on
    // success.
    if (!read || !ps1::is_writable(*read->format)) {
        return fail(
            fmt::format("{} target must be {}; refusing to modify '{}'", command, accepted, shown));
    }
    // Writing the whole card back would pass the missing blocks off as the
    // saves' data.
    if (read->blocks_held < ps1::kBlockCount) {
        return fail(
            fmt::format("{} writes only whole card files; refusing to modify '{}', which holds "
                        "{} of {} blocks",
                        command, shown, read->blocks_held, ps1::kBlockCount));
    }
    // Asked before the caller has built an image, so a file that cannot be replaced is refused
    // early and not at the end of the edit.
    auto replaceable = check_replaceable(os::to_path(card));
    if (!replaceable) return std::unexpected(std::move(replaceable.error()));
    print_warnings(*replaceable);
    return EditTarget{Bytes(file->bytes.begin(), file->bytes.end()), std::move(*read)};
}

Result<EditTarget> read_target(const std::string& card, std::string_view command) {
    return read_writable(
        card, command, fmt::format("a raw .srm/.mcd memory-card image ({} bytes)", ps1::kCardSize));
}

Result<RawCard> read_raw_card(const std::filesystem::path& path, std::string_view role) {
    auto file = read_bounded(path, ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());
    // A file longer than the bound arrives cut short, but still with more than kCardSize bytes, so
    // the cut cannot make it pass for a raw card.
    if (!ps1::is_raw_card(file->bytes)) {
        return fail(fmt::format(
            "{} source must be a raw .srm/.mcd memory-card image ({} bytes starting with MC)", role,
            ps1::kCardSize));
    }
    auto summary = ps1::parse_raw(file->bytes);
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings);
    return RawCard{Bytes(file->bytes.begin(), file->bytes.end()), std::move(*summary)};
}

}  // namespace quorvix::commands
