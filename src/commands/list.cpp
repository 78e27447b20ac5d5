#include "commands/list.h"

#include <string_view>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/list_json.h"
#include "commands/list_table.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Reads, checks and prints one card, gathering its output in `out` (empty;
// its memory is reused from card to card). Everything else it holds is
// released on return, before the next card is read.
Result<void> list_card(const std::string& path, bool with_heading, bool first, std::string& out) {
    Result<os::FileHead> file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());

    Result<ps1::CardView> loaded = ps1::view_card(file->bytes, path);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    const std::string shown = text::visible(path);
    print_warnings(loaded->warnings, shown);

    Result<ps1::CardSummary> summary = ps1::parse_raw(loaded->card());
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings, shown);

    if (with_heading) {
        if (!first) out += '\n';
        out += "== ";
        out += shown;
        out += " ==\n";
    }
    // A single save is read as a card holding it alone in slot 1.
    if (loaded->save && summary->saves.size() == 1) {
        append_single_save_table(out, summary->saves.front(), loaded->format->title);
    } else {
        append_save_table(out, summary->saves, summary->free_slots);
    }
    out += '\n';
    return write_stdout(out);
}

}  // namespace

void define(CLI::App& sub, List& into) {
    add_flag(sub, "--json", into.json,
             "Print one JSON object per card file, one per line, and go on past a file that "
             "cannot be read");
    add_positional(sub, "CARDS", ValueKind::Card, into.cards,
                   "Card or single-save files to list, in order");
    // Without it `list a.srm -- -b.srm` would fail.
    add_marker_guard(sub);
}

Result<void> run(const List& command) {
    const std::vector<std::string>& cards = command.cards;
    if (command.json) return list_json(cards);
    const bool with_headings = cards.size() > 1;
    std::string out;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        out.clear();
        if (Result<void> listed = list_card(cards[i], with_headings, i == 0, out); !listed)
            return listed;
    }
    return {};
}

}  // namespace quorvix::commands
