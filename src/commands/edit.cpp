#include "commands/edit.h"

#include <fmt/format.h>

#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/delete.h"
#include "ps1/import.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Parses the edited image (printing its warnings) and replaces the card,
// which held `started_from` when it was read, with it; the summary is
// returned for the result line.
Result<ps1::CardSummary> write_edited(const std::string& card, const ps1::Bytes& started_from,
                                      const ps1::Bytes& image) {
    auto summary = ps1::parse_raw(image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);
    auto written = replace_file_atomically(os::to_path(card), image, started_from);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    return std::move(*summary);
}

// The card must be a raw image by length; its signature is left to the
// directory reading. A card with other hard links is warned about here,
// before any question.
Result<ps1::Bytes> read_target(const std::string& card, std::string_view command) {
    auto file = read_bounded(os::to_path(card));
    if (!file) return std::unexpected(std::move(file.error()));
    if (!ps1::is_raw_sized(file->bytes)) {
        return fail(
            fmt::format("{} target must be a raw .srm/.mcd memory-card image ({} bytes); refusing "
                        "to modify '{}'",
                        command, ps1::kCardSize, text::visible(card)));
    }
    auto replaceable = check_replaceable(os::to_path(card));
    if (!replaceable) return std::unexpected(std::move(replaceable.error()));
    print_warnings(*replaceable);
    return ps1::Bytes(file->bytes.begin(), file->bytes.end());
}

std::string slot_numbers(const std::vector<std::size_t>& slots) {
    std::string out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}", slots[i] + 1);
    }
    return out;
}

}  // namespace

void define(CLI::App& sub, Import& into) {
    add_positional(sub, "CARD", into.card);
    add_positional(sub, "SOURCE", into.source);
    add_positional(sub, "NAME", into.name);
}

void define(CLI::App& sub, Delete& into) {
    add_positional(sub, "CARD", into.card);
    add_positional(sub, "TARGET", into.target);
}

Result<void> run(const Import& command) {
    const std::string& card = command.card;
    const std::string& source = command.source;
    const std::string& name = command.name;
    auto source_file = read_bounded(os::to_path(source));
    if (!source_file) return std::unexpected(std::move(source_file.error()));
    auto loaded = ps1::load_import_source(source_file->bytes, source_file->length, source);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    print_warnings(loaded->warnings);
    // Paths and the typed name are shown, never sent to the terminal as they are.
    const std::string shown_card = text::visible(card);
    const std::string shown_source = text::visible(source);
    const std::string shown_name = text::visible(name);
    if (ps1::is_raw_sized(source_file->bytes)) {
        print_warnings({fmt::format(
            "source '{}' is raw-sized; treating it as a raw memory-card image despite the .gme "
            "extension",
            shown_source)});
    }

    auto image = read_target(card, "import");
    if (!image) return std::unexpected(std::move(image.error()));
    auto summary = ps1::parse_raw(*image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);

    bool exists = false;
    for (const ps1::SlotInfo& save : summary->saves) exists = exists || save.name == name;

    if (exists) {
        auto confirmed = confirm(
            fmt::format("Save {} already exists on {}, overwrite it with the one from {}? (y/n) ",
                        shown_name, shown_card, shown_source),
            {fmt::format("save '{}' already exists on target card", shown_name), "import",
             shown_card});
        if (!confirmed) return confirmed;
    }
    auto result = exists ? ps1::import_save_overwrite(*image, loaded->raw, name)
                         : ps1::import_save(*image, loaded->raw, name);
    if (!result) return std::unexpected(std::move(result.error()));

    auto after = write_edited(card, *image, result->image);
    if (!after) return std::unexpected(std::move(after.error()));

    fmt::print(stderr, "Imported {} ({} block(s), slot(s) {}) into {}\n", result->report.name,
               result->report.blocks, slot_numbers(result->report.slots), shown_card);
    return {};
}

Result<void> run(const Delete& command) {
    const std::string& card = command.card;
    auto image = read_target(card, "delete");
    if (!image) return std::unexpected(std::move(image.error()));
    auto result = ps1::delete_save(*image, command.target);
    if (!result) return std::unexpected(std::move(result.error()));

    auto after = write_edited(card, *image, result->image);
    if (!after) return std::unexpected(std::move(after.error()));

    fmt::print(stderr, "Deleted {} ({} block(s)), {} of 15 free\n", result->report.name,
               result->report.blocks, after->free_slots);
    return {};
}

}  // namespace quorvix::commands
