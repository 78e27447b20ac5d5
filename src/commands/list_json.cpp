/*
 * Writes card files as JSON Lines. list_json hands each path to describe, which reads, views and
 * parses the file and appends one line to the batch's text: a card line, or an error line if a
 * step fails. append_card_line writes the outer object and calls write_save_members for each save
 * in it. A file that fails is counted and the loop goes on, while failed output ends it.
 */
#include "commands/list_json.h"

#include <fmt/format.h>

#include "commands/card_io.h"
#include "commands/stdout_batch.h"
#include "commands/summary_reader.h"
#include "os.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

// The line of one card file, appended to `out`: read, seen and parsed, or
// the error that stopped it. False when it is an error's line.
bool describe(SummaryReader& reader, std::string& out, const std::string& path) {
    Result<ByteView> file = reader.read(path);
    if (!file) {
        append_error_line(out, path, file.error());
        return false;
    }
    Result<ps1::CardView> card = ps1::view_card(*file, path);
    if (!card) {
        append_error_line(out, path, card.error());
        return false;
    }
    Result<ps1::CardSummary> summary = ps1::parse_raw(card->card());
    if (!summary) {
        append_error_line(out, path, summary.error());
        return false;
    }
    append_card_line(out, path, *card, *summary, slot_comments(*file, card->format));
    return true;
}

}  // namespace

// Writes members only: the caller begins the object before the call and ends it after, as
// append_card_line does.
void write_save_members(json::Writer& out, const ps1::SlotInfo& save, bool single_save,
                        const std::optional<std::string>& comment) {
    out.key("slot");
    if (single_save) {
        out.null();
    } else {
        out.number(save.slot_index + 1);
    }
    out.key("slots");
    if (single_save) {
        out.null();
    } else {
        out.begin_array();
        // Slot indexes count from 0 and are printed from 1, so a chain of 2 and 5 becomes [3,6].
        for (std::size_t index : save.chain()) out.number(index + 1);
        out.end_array();
    }
    out.key("name").text(save.name);
    out.key("region").text(save.region);
    out.key("region_code").text(save.region_code());
    out.key("product_code").text(save.product_code());
    out.key("identifier").text(save.identifier());
    out.key("title");
    // An untitled save gives null, which scripts can tell from an empty title.
    if (save.titled) {
        out.text(save.title);
    } else {
        out.null();
    }
    out.key("blocks").number(save.blocks);
    out.key("size").number(save.size);
    out.key("deleted").boolean(save.deleted);
    out.key("icon_frames").number(save.icon_frames);
    out.key("comment");
    if (comment) {
        out.text(*comment);
    } else {
        out.null();
    }
}

void append_card_line(std::string& out, const std::string& path, const ps1::CardView& card,
                      const ps1::CardSummary& summary, const SlotComments& comments) {
    // A view that holds a save came from a single-save file; this one flag decides the nulls here
    // and in write_save_members.
    const bool single_save = card.save.has_value();
    json::Writer line(out);
    line.begin_object();
    line.key("path").text(path);
    line.key("format");
    if (card.format != nullptr) {
        line.text(card.format->name);
    } else {
        line.null();
    }
    line.key("warnings").begin_array();
    for (const std::string& warning : card.warnings) line.text(warning);
    for (const std::string& warning : summary.warnings) line.text(warning);
    // The table listing prints the first two groups but not these size warnings.
    for (const std::string& warning : summary.size_warnings) line.text(warning);
    line.end_array();
    line.key("free_slots");
    if (single_save) {
        line.null();
    } else {
        line.number(summary.free_slots);
    }
    line.key("saves").begin_array();
    for (const ps1::SlotInfo& save : summary.saves) {
        line.begin_object();
        // Comments are looked up by slot index, not by position in the list: a save in slot 4
        // takes entry 3 even when it is listed second.
        write_save_members(line, save, single_save, comments.at(save.slot_index));
        line.end_object();
    }
    line.end_array();
    line.end_object();
    out += '\n';
}

void append_error_line(std::string& out, const std::string& path, const Error& error) {
    json::Writer line(out);
    line.begin_object().key("path").text(path).key("error").text(error.report()).end_object();
    out += '\n';
}

Result<void> list_json(const std::vector<std::string>& cards) {
    std::size_t failed = 0;
    StdoutBatch batch;
    SummaryReader reader;
    for (const std::string& path : cards) {
        if (!describe(reader, batch.text(), path)) ++failed;
        // A write error returns at once, ahead of any count of failed files.
        if (Result<void> written = batch.write_when_full(); !written) return written;
    }
    if (Result<void> written = batch.flush(); !written) return written;
    if (failed > 0) {
        // With 3 paths and one unreadable, this reports "1 of 3 card file(s) could not be listed".
        return fail(fmt::format("{} of {} card file(s) could not be listed", failed, cards.size()));
    }
    return {};
}

}  // namespace quorvix::commands
