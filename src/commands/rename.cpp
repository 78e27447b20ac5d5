/*
 * Changes the name of one save on a card, either to a whole new name or by its region prefix
 * alone. define() makes sure that exactly one of the two ways is asked for. apply() reads the
 * card, makes the edit on an image in memory and writes that back; run() prints the line it
 * returns.
 */
#include "commands/rename.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "ps1/rename.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Taken from the same table prefix_of() searches, so each name offered for --region has a prefix
// there. The help text in define() spells the regions out by hand and must be kept in step with
// the table.
std::vector<std::string> region_names() {
    std::vector<std::string> names;
    names.reserve(ps1::kRegionPrefixes.size());
    for (const ps1::RegionPrefix& row : ps1::kRegionPrefixes) names.emplace_back(row.region);
    return names;
}

// By the help text "america" gives "BA". A region that is not in the table gives an empty view,
// not an error, so code that fills in a Rename itself must use the table's names.
std::string_view prefix_of(std::string_view region) {
    const auto* row = std::ranges::find(ps1::kRegionPrefixes, region, &ps1::RegionPrefix::region);
    return row == ps1::kRegionPrefixes.end() ? std::string_view() : row->prefix;
}

}  // namespace

void define(CLI::App& sub, Rename& into) {
    add_choice(sub, "--region", into.region,
               "Change only the region prefix of the save's name, instead of giving NEWNAME: "
               "america (BA), europe (BE) or japan (BI)",
               "REGION", region_names());
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   fmt::format("Card holding the save ({})", kWritableCards));
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
    add_optional_positional(sub, "NEWNAME", ValueKind::Text, into.new_name,
                            "The save's whole new name (region prefix, product code, identifier): "
                            "1 to 20 printable ASCII characters, not only spaces",
                            into.new_name_given);
    add_usage_forms(sub, {{"CARD TARGET NEWNAME", ""}, {"--region CARD TARGET", ""}});
    // NEWNAME is judged by its flag and not by its text, so an empty NEWNAME that was given is not
    // taken for a missing one.
    add_usage_check(sub, [&into]() -> std::optional<std::string> {
        const bool region = !into.region.empty();
        if (region && into.new_name_given) return "give NEWNAME or --region, not both";
        if (!region && !into.new_name_given) return "NEWNAME or --region is required";
        return std::nullopt;
    });
}

Result<std::string> apply(const Rename& command) {
    const std::string& card = command.card;
    auto target = read_target(card, "rename");
    if (!target) return std::unexpected(std::move(target.error()));
    const Bytes& image = target->read.card;
    // A region that is set decides the case, and new_name is then not looked at.
    auto result = command.region.empty()
                      ? ps1::rename_save(image, command.target, command.new_name)
                      : ps1::change_region(image, command.target, prefix_of(command.region));
    if (!result) return std::unexpected(std::move(result.error()));
    print_warnings(result->warnings);

    auto after = write_edited(card, *target, result->image);
    if (!after) return std::unexpected(std::move(after.error()));

    // The names come from the result, not the command: with --region the command holds no full
    // name, and TARGET may be a slot number.
    return fmt::format("Renamed {} to {} in {}", text::visible(result->old_name),
                       text::visible(result->new_name), text::visible(card));
}

Result<void> run(const Rename& command) { return print_result(apply(command)); }

}  // namespace quorvix::commands
