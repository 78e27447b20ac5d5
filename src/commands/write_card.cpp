/*
 * Copies a card file onto a physical card in a fixed order: check the file, read the physical
 * card, list the frames that differ, show both cards, ask, back up, write, read back. The list of
 * differing frames steers the later steps: it limits the writes, sizes the progress line, and ends
 * the run early when empty. A failure up to and including the backup leaves the physical card
 * unwritten; a failure after it names the backup's path in its message.
 */
#include "commands/write_card.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup.h"
#include "commands/arguments.h"
#include "commands/list_table.h"
#include "devices/transfer.h"
#include "os.h"
#include "progress.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Used twice: for the early check before the port is opened, and by the question itself.
constexpr char kNoTerminal[] =
    "cannot confirm write-card without a terminal; pass --yes to write without asking";

// The saves of a card as `list` shows them, or why there are none to show.
std::string describe(const std::string& heading, const Result<ps1::CardSummary>& summary) {
    // A card without a readable directory is an ordinary case here, so the error becomes part of
    // the text and does not stop the command.
    if (!summary) {
        return fmt::format("{} no formatted memory card ({})\n", heading,
                           summary.error().message());
    }
    return fmt::format("{}\n{}\n", heading, format_save_table(summary->saves, summary->free_slots));
}

}  // namespace

void define(CLI::App& sub, WriteCard& into) {
    define_device_options(sub, into.device);
    add_flag(sub, "-y,--yes", into.yes, "Write without asking");
    add_positional(sub, "PORT", ValueKind::Port, into.port, kPortHelp);
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   "Card file to write, in any container (not a single save)");
}

// The physical card is read whole and kept in a backup before anything is
// written; only the frames that differ are written, and every frame is then
// read back and compared.
Result<void> run(const WriteCard& command) {
    const fs::path card_path = os::to_path(command.card);
    auto file = read_bounded(card_path, ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file.error()));
    auto loaded = ps1::view_card(file->bytes, command.card);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    print_warnings(loaded->warnings);
    // Written whole, a single save would wipe every other save on the card.
    if (loaded->format != nullptr && loaded->format->single_save) {
        return fail(fmt::format(
            "{} holds a single save ({}), not a card; import it into a card and write that; "
            "nothing changed",
            display_path(card_path), loaded->format->title));
    }
    // The incoming card must parse, since its saves are shown before the question; the physical
    // card is held to no such rule further down.
    auto incoming = ps1::parse_raw(loaded->card());
    if (!incoming) return std::unexpected(std::move(incoming.error()));
    print_warnings(incoming->warnings);
    const std::string shown_card = display_path(card_path);
    // Asked after the card has been read, but refused at once without a terminal.
    if (!command.yes) {
        if (auto tty = require_terminal(kNoTerminal); !tty) return tty;
    }

    // The port is opened only after the file has been read, parsed and accepted, so an unusable
    // file fails without the device being involved.
    auto reader = open_card_reader(command.port, command.device);
    if (!reader) return std::unexpected(std::move(reader.error()));
    const std::string port = reader->port_name();
    auto old = read_whole_card(*reader, "Reading frames");
    if (!old) return std::unexpected(std::move(old.error()));

    // This list is the work to do, and the rest of the card counts as unchanged: of 1024 frames, 3
    // that differ leave 1021.
    const std::vector<std::uint16_t> frames = devices::differing_frames(*old, loaded->card());
    const std::size_t unchanged = devices::kFrameCount - frames.size();
    // With nothing to write there is no question and no backup. The message can say verified
    // because the whole card has just been read and compared.
    if (frames.empty()) {
        fmt::print(stderr, "Wrote 0 frame(s) to {} ({} unchanged); verified\n", port, unchanged);
        return {};
    }

    // The result is not checked: an unformatted physical card can still be overwritten. describe()
    // then shows the reason, and the question counts 0 saves.
    auto current = ps1::parse_raw(*old);
    std::string shown = describe(
        fmt::format("The card in {} ({}) holds:", port, reader->device->description()), current);
    shown += describe(fmt::format("{} holds:", shown_card), incoming);
    (void)std::fputs(shown.c_str(), stderr);
    // --yes skips only the question; both cards have been shown by now either way.
    if (!command.yes) {
        auto confirmed =
            confirm(fmt::format("Overwrite the card in {} ({} save(s)) with {}? (y/n) ", port,
                                current ? current->saves.size() : 0, shown_card),
                    {kNoTerminal, "write-card", port});
        if (!confirmed) return confirmed;
    }

    // Made after the question, so a refusal leaves no backup file behind, and before the first
    // write, so a failed backup stops the command while the card still has its old content.
    auto backup = write_device_backup(*old);
    if (!backup) return std::unexpected(std::move(backup.error()));
    const std::string shown_backup = display_path(*backup);
    fmt::print(stderr, "Saved the card's old content to {}\n", shown_backup);

    // Filled by write_frames as it goes and declared outside the block's result, because the
    // message for a failed write needs the frames that were done.
    std::vector<std::uint16_t> written;
    {
        ProgressLine progress("Writing frames", frames.size());
        auto done = devices::write_frames(*reader->device, port, loaded->card(), frames, written,
                                          [&](std::size_t n) { progress.update(n); });
        // Cleared before the outcome is looked at, so the progress line is gone on failure as well
        // as on success.
        progress.clear();
        if (!done) {
            // The two cases tell the user whether the card has changed: with 40 frames to write
            // and 12 done it reads "partly written: 12 of 40", with none done it says nothing was
            // written.
            const std::string what =
                written.empty()
                    ? fmt::format("nothing was written to the card in {}", port)
                    : fmt::format(
                          "the card in {} is partly written: {} of {} "
                          "frame(s) written ({})",
                          port, written.size(), frames.size(), devices::frame_ranges(written));
            return std::unexpected(
                std::move(done.error())
                    .context(fmt::format("{}; its old content is in {}", what, shown_backup)));
        }
    }

    // The whole card is read again, not just the frames written, so a change to a frame outside
    // the list is noticed too.
    auto after = read_whole_card(*reader, "Verifying frames");
    if (!after) {
        return std::unexpected(std::move(after.error())
                                   .context(fmt::format("verifying the card in {} after writing "
                                                        "all {} frame(s); its old content is in {}",
                                                        port, frames.size(), shown_backup)));
    }
    const std::vector<std::uint16_t> wrong = devices::differing_frames(*after, loaded->card());
    if (!wrong.empty()) {
        return fail(fmt::format(
            "verifying the card in {}: frame(s) {} differ from {} after writing; its old content "
            "is in {}",
            port, devices::frame_ranges(wrong), shown_card, shown_backup));
    }
    fmt::print(stderr, "Wrote {} frame(s) to {} ({} unchanged); verified\n", frames.size(), port,
               unchanged);
    return {};
}

}  // namespace quorvix::commands
