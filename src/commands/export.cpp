#include "commands/export.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/save_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// One save ready to be written: its file's bytes and where they go.
struct Exported {
    std::string name;  // the stored name, as shown
    std::size_t blocks = 0;
    std::size_t slot_index = 0;
    fs::path path;
    Bytes content;
    // The size field of a save exported as its chain reads, although the two
    // disagree (--force).
    std::optional<std::uint32_t> disagreeing_size;
    // That the name of the file says another format.
    std::vector<std::string> name_warnings;
};

// Whether `save` is an active save whose chain disagrees with its size field
// (read_any_card has warned of it).
bool disagrees(const ps1::SlotInfo& save) { return !save.deleted && !save.size_field_agrees(); }

// The save `facts` describes in the writer's format, bound for `path`, or
// for `dir` / its default name when `path` is empty. A save whose blocks the
// file lacks is refused; one without a name takes `new_name` for a format
// that carries a name, and must have it there. A save whose chain disagrees
// with its size field is refused unless `force` is given.
Result<Exported> prepare(const ps1::CardView& card, const ps1::SlotInfo& facts,
                         const ps1::CardFileFormat& writer, const fs::path& dir, fs::path path,
                         std::optional<std::string_view> new_name, bool force) {
    const std::size_t slot_index = facts.slot_index;
    auto save = ps1::save_along(card.card(), slot_index, facts.chain());
    if (!save) return std::unexpected(std::move(save).error());
    const std::vector<std::size_t> chain(facts.chain().begin(), facts.chain().end());
    if (auto missing = ps1::missing_slots(chain, card.blocks_held); !missing.empty()) {
        return fail(fmt::format("cannot export the save in slot {}: {}", slot_index + 1,
                                ps1::missing_blocks_text(missing, card.blocks_held)));
    }
    if (writer.carries_name && !ps1::has_name(*save)) {
        if (!new_name) {
            return fail(fmt::format(
                "the save in slot {} has no name; give it one with --name NAME to export it as {}",
                slot_index + 1, writer.written_as));
        }
        save = ps1::with_name(std::move(*save), *new_name);
        if (!save) return std::unexpected(std::move(save).error());
    } else if (new_name && !writer.carries_name) {
        return fail(
            fmt::format("--name names a save in a file that carries its name; a {} save "
                        "carries none",
                        writer.written_as));
    } else if (new_name) {
        return fail(
            fmt::format("--name names only a save without a name; the save in slot {} has one",
                        slot_index + 1));
    }
    const std::string name = ps1::stored_name(save->frame);
    if (disagrees(facts) && !force) {
        return fail(fmt::format(
            "refusing to export {}: its chain disagrees with its size field; run check, or use "
            "--force to export the chain as read; nothing written",
            text::visible(name)));
    }
    auto content = writer.write_save(*save);
    if (!content) return std::unexpected(std::move(content).error());
    if (path.empty()) path = dir / os::to_path(writer.file_name(name));
    Exported out{text::visible(name), save->block_count(), slot_index, std::move(path),
                 std::move(*content), std::nullopt,        {}};
    if (disagrees(facts)) out.disagreeing_size = facts.size_field;
    return out;
}

// Prints the save's warnings and returns its result line.
std::string report(const Exported& save) {
    print_warnings(save.name_warnings);
    const std::string forced =
        save.disagreeing_size
            ? fmt::format(", the chain as read; its size field says {}", *save.disagreeing_size)
            : "";
    return fmt::format("Exported {} ({} block(s){}) to {}", save.name, save.blocks, forced,
                       display_path(save.path));
}

Result<std::string> write(const Exported& save) {
    auto written = write_output_atomically(save.path, save.content);
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(*written);
    return report(save);
}

}  // namespace

Result<std::string> export_save(const Export& command) {
    // Without OUTPUT the file is named after the save, with the format's own
    // extension.
    const fs::path output = command.has_output ? os::to_path(command.output) : fs::path();
    const OutputFormat format = output_format(ps1::save_writers(), command.format, output);
    const ps1::CardFileFormat* writer = ps1::find_save_writer(format.name);
    if (writer == nullptr) return fail(fmt::format("unknown save format '{}'", format.name));
    auto chosen = read_chosen_save(command.card, command.target);
    if (!chosen) return std::unexpected(std::move(chosen).error());

    const auto new_name =
        command.has_name ? std::optional<std::string_view>(command.name) : std::nullopt;
    auto save =
        prepare(chosen->card, chosen->save, *writer, fs::path(), output, new_name, command.force);
    if (!save) return std::unexpected(std::move(save).error());
    save->name_warnings = format.warnings;
    if (chosen->save.deleted) {
        print_warnings({fmt::format("exporting deleted save {}", save->name)});
    }
    return write(*save);
}

namespace {

// DIR names no format: only -t chooses one.
Result<void> export_all(const Export& command) {
    const std::string_view format = command.format.empty() ? ps1::save_writers().front()->written_as
                                                           : std::string_view(command.format);
    const ps1::CardFileFormat* writer = ps1::find_save_writer(format);
    if (writer == nullptr) return fail(fmt::format("unknown save format '{}'", format));
    const fs::path dir = command.has_target ? os::to_path(command.target) : fs::path();
    auto card = read_any_card(command.card);
    if (!card) return std::unexpected(std::move(card).error());

    std::vector<Exported> saves;
    for (const ps1::SlotInfo& facts : card->summary.saves) {
        if (facts.deleted) continue;
        auto save =
            prepare(card->card, facts, *writer, dir, fs::path(), std::nullopt, command.force);
        if (!save) return std::unexpected(std::move(save).error());
        saves.push_back(std::move(*save));
    }

    // Every name is checked before the first file is written.
    bool dir_exists = true;
    if (command.has_target) {
        auto exists = output_directory_exists(dir, "export");
        if (!exists) return std::unexpected(std::move(exists).error());
        dir_exists = *exists;
    }
    for (std::size_t i = 0; i < saves.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (folded_name(saves[j].path.filename()) == folded_name(saves[i].path.filename())) {
                return fail(fmt::format(
                    "the saves in slots {} and {} would both be written to {}; nothing changed",
                    saves[j].slot_index + 1, saves[i].slot_index + 1, display_path(saves[i].path)));
            }
        }
        if (dir_exists) {
            if (auto free = check_new_output(saves[i].path); !free) return free;
        }
    }

    // All or nothing: every file is written and flushed before the first
    // takes its name, and a failure removes what this run made.
    NewFiles batch("nothing was exported");
    if (!dir_exists && !saves.empty()) {
        if (auto made = batch.make_directories(dir); !made) return made;
    }
    for (const Exported& save : saves) {
        if (auto staged = batch.add(save.path, save.content); !staged) return staged;
    }
    auto written = batch.commit();
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(*written);
    for (const Exported& save : saves) fmt::print(stderr, "{}\n", report(save));
    fmt::print(stderr, "Exported {} save(s) from {}\n", saves.size(),
               display_path(os::to_path(command.card)));
    return {};
}

}  // namespace

void define(CLI::App& sub, Export& into) {
    add_format_option(sub, into.format, ps1::save_writers(), "Save format to write", "OUTPUT");
    // A flag takes no value: "--all=yes" is a usage error, not a "yes".
    add_flag(sub, "-a,--all", into.all, "Export every active save, each under its default name");
    add_text_option(sub, "--name", into.name,
                    "The name a save without one is exported under (1 to 20 printable ASCII "
                    "characters); not with --all",
                    "NAME", into.has_name);
    add_flag(sub, "--force", into.force,
             "Export a save whose chain disagrees with its size field, as the chain reads");
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   "Card or single-save file to export from");
    add_optional_positional(sub, "TARGET", ValueKind::Save, into.target,
                            "Slot number (1..15) or save name; with --all, the directory to write "
                            "into (default: the working directory)",
                            into.has_target);
    add_optional_positional(
        sub, "OUTPUT", ValueKind::File, into.output,
        "File to write (default: named after the save, in the working directory)", into.has_output);
    add_usage_forms(
        sub,
        {{"[-t FORMAT] [--force] CARD TARGET [OUTPUT]", "one save, by slot number or save name"},
         {"--all [-t FORMAT] [--force] CARD [DIR]", "every active save, into DIR"}});
    add_usage_check(sub, [&into]() -> std::optional<std::string> {
        if (!into.all && !into.has_target) return "TARGET is required";
        if (into.all && into.has_output) {
            return "--all takes CARD and an optional DIR, not a TARGET and OUTPUT";
        }
        if (into.all && into.has_name) return "--name names one save; it is not taken with --all";
        return std::nullopt;
    });
}

Result<void> run(const Export& command) {
    return command.all ? export_all(command) : print_result(export_save(command));
}

}  // namespace quorvix::commands
