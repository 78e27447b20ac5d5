#include "commands/list.h"

#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/list_json.h"
#include "commands/list_table.h"
#include "commands/stdout_batch.h"
#include "commands/summary_reader.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Prints the warnings of the card `shown`, after the text gathered before
// them.
Result<void> warn(StdoutBatch& batch, const std::vector<std::string>& warnings,
                  const std::string& shown) {
    if (warnings.empty()) return {};
    if (Result<void> written = batch.flush(); !written) return written;
    print_warnings(warnings, shown);
    return {};
}

// Reads, checks and lists one card, its table appended to `batch`.
// Everything else it holds is released on return, before the next card is
// read.
Result<void> list_card(SummaryReader& reader, const std::string& path, bool with_heading,
                       bool first, StdoutBatch& batch) {
    Result<ByteView> file = reader.read(path);
    if (!file) return std::unexpected(std::move(file).error());

    Result<ps1::CardView> loaded = ps1::view_card(*file, path);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    const std::string shown = text::visible(path);
    if (Result<void> warned = warn(batch, loaded->warnings, shown); !warned) return warned;

    Result<ps1::CardSummary> summary = ps1::parse_raw(loaded->card());
    if (!summary) return std::unexpected(std::move(summary).error());
    if (Result<void> warned = warn(batch, summary->warnings, shown); !warned) return warned;

    std::string& out = batch.text();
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
    return batch.write_when_full();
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
    StdoutBatch batch;
    SummaryReader reader;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (Result<void> listed = list_card(reader, cards[i], with_headings, i == 0, batch);
            !listed) {
            // The tables of the cards before it come first.
            if (Result<void> written = batch.flush(); !written) return written;
            return listed;
        }
    }
    return batch.flush();
}

}  // namespace quorvix::commands
