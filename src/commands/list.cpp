#include "commands/list.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/list_table.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Standard output is line-buffered, so a text ending in a line feed reaches
// the system at once; a failed write (a full disk, a closed pipe) is an
// error, not a silently shorter listing.
Result<void> write_stdout(std::string_view text) {
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (written != text.size() || std::fflush(stdout) != 0) {
        const int errnum = errno;
        std::clearerr(stdout);
        return std::unexpected(Error(os::error_text(errnum)).context("writing standard output"));
    }
    return {};
}

// Reads, checks and prints one card. Everything it holds is released on
// return, before the next card is read.
Result<void> list_card(const std::string& path, bool with_heading, bool first) {
    Result<os::FileHead> file = read_bounded(os::to_path(path));
    if (!file) return std::unexpected(std::move(file).error());

    Result<ps1::LoadedCard> loaded = ps1::load_raw(file->bytes, path);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    const std::string shown = text::visible(path);
    print_warnings(loaded->warnings, shown);

    Result<ps1::CardSummary> summary = ps1::parse_raw(loaded->raw);
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings, shown);

    std::string out;
    if (with_heading) out = fmt::format("{}== {} ==\n", first ? "" : "\n", shown);
    // A single save is read as a card holding it alone in slot 1.
    if (loaded->save && summary->saves.size() == 1) {
        out += format_single_save_table(summary->saves.front(), loaded->format->title);
    } else {
        out += format_save_table(summary->saves, summary->free_slots);
    }
    out += '\n';
    return write_stdout(out);
}

}  // namespace

void define(CLI::App& sub, List& into) {
    add_positional(sub, "CARDS", into.cards);
    // Without it `list a.srm -- -b.srm` would fail.
    add_marker_guard(sub);
}

Result<void> run(const List& command) {
    const std::vector<std::string>& cards = command.cards;
    const bool with_headings = cards.size() > 1;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (Result<void> listed = list_card(cards[i], with_headings, i == 0); !listed)
            return listed;
    }
    return {};
}

}  // namespace quorvix::commands
