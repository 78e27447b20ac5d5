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
#include "ps1/save_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// The card the import takes its save from, and the name it looks the save up
// by. A raw save has no name inside: `name` names it, and the name is then the
// one its one-save card reads back (the directory frame splits it into region,
// product code and identifier and trims each), as for a save of any card.
struct ImportSource {
    ps1::Bytes card;
    std::string name;
};

Result<ImportSource> import_source(ps1::LoadedCard loaded, const std::string& name) {
    if (!loaded.save || loaded.save->named) return ImportSource{std::move(loaded.raw), name};
    auto named = ps1::with_name(std::move(*loaded.save), name);
    if (!named) return std::unexpected(std::move(named.error()));
    ImportSource source{ps1::one_save_card(*named), {}};
    auto frames = ps1::read_frames(source.card);
    if (!frames) return std::unexpected(std::move(frames.error()));
    source.name = frames->frames.front().save_name();
    return source;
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
    // An empty name finds no save a game could find, and names none.
    if (command.name.empty()) return std::unexpected(ps1::bad_save_name(command.name));
    auto source_file = read_bounded(os::to_path(source));
    if (!source_file) return std::unexpected(std::move(source_file.error()));
    auto loaded = ps1::load_import_source(source_file->bytes, source_file->length, source);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    print_warnings(loaded->warnings);
    // Paths and the typed name are shown, never sent to the terminal as they are.
    const std::string shown_card = text::visible(card);
    const std::string shown_source = text::visible(source);
    if (ps1::is_raw_sized(source_file->bytes)) {
        print_warnings({fmt::format(
            "source '{}' is raw-sized; treating it as a raw memory-card image despite the .gme "
            "extension",
            shown_source)});
    }
    auto from = import_source(std::move(*loaded), command.name);
    if (!from) return std::unexpected(std::move(from.error()));
    const std::string& name = from->name;
    const std::string shown_name = text::visible(name);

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
    auto result = exists ? ps1::import_save_overwrite(*image, from->card, name)
                         : ps1::import_save(*image, from->card, name);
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
