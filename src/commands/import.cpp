/*
 * Copies one save, or with --all every active one, from a source file into a card in place. Both
 * ways read the source first and then the target card, work out the new image in memory and hand
 * it to write_edited once, so an error before that point leaves the card as it was. For one save,
 * import_source reduces the kinds of source to a card, a name and perhaps a slot, and apply()
 * picks the import function from these. For all of them, a plan gives each save its fate before
 * the first is placed. Comments of a source that keeps them travel beside the image and are
 * written with it.
 */
#include "commands/import.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/import.h"
#include "ps1/pack.h"
#include "ps1/save_file.h"
#include "ps1/target.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// The card the import takes its save from, and the name it arrives under. A
// save chosen by a name typed as a name is looked up by that name as it is
// typed; one chosen by its slot, by nothing or with a new name is taken from
// `slot`. A raw save has no name inside: the name given names it, and the name
// is then the one its one-save card reads back (the directory frame splits it
// into region, product code and identifier and trims each), as for a save of
// any card.
struct ImportSource {
    // A whole card image of its own, so the source it came from need not outlive it.
    Bytes card;
    std::string name;
    // Counted from 0. Empty means the name decides: apply() then uses the imports that take a
    // name, and source_comment() looks the slot up.
    std::optional<std::size_t> slot;
    // The --as name as typed, set only together with `slot`; `name` holds the same name as a card
    // reads it back, which is the form to compare with the saves on the target.
    std::optional<std::string> new_name;
};

// Keeps an argument typed as an empty string apart from one left out. The view points into
// `value`, so it must not outlive the command it was taken from.
std::optional<std::string_view> given(const std::string& value, bool was_given) {
    return was_given ? std::optional<std::string_view>(value) : std::nullopt;
}

// Names the save, builds a card with it as the only save, and reads the name back from directory
// frame 0. The slot stays empty, so apply() finds the save on that card by the name read back; the
// name as typed could differ from it.
Result<ImportSource> raw_save_source(ps1::SingleSave save, std::string_view name) {
    auto named = ps1::with_name(std::move(save), name);
    if (!named) return std::unexpected(std::move(named.error()));
    Bytes card = ps1::one_save_card(*named);
    std::string read_back =
        ps1::decode_frame(ByteView(card).subspan(ps1::frame_offset(0), ps1::kFrameSize))
            .save_name();
    return ImportSource{std::move(card), std::move(read_back), std::nullopt, std::nullopt};
}

// The card `loaded` holds as bytes of its own: the one it made, or a copy of
// the one it views.
Bytes own_card(ps1::CardView& loaded) {
    // Moves the bytes out when `loaded` owns them, which leaves it without a card to read. Callers
    // therefore take what they need from loaded.card() first and call this last.
    if (!loaded.owned.empty()) return std::move(loaded.owned);
    return {loaded.in_place.begin(), loaded.in_place.end()};
}

// Settles which save is meant and under which name it arrives. There are three cases: a raw save
// takes its name from the command, a target typed as a name is kept for a later lookup, and the
// rest are resolved to a slot here.
Result<ImportSource> import_source(ps1::CardView loaded, const Import& command,
                                   const std::string& shown_source) {
    const std::optional<std::string_view> target = given(command.target, command.target_given);
    const std::optional<std::string_view> as = given(command.as, command.as_given);
    if (loaded.save && !loaded.save->named) {
        // True when both names are given or neither is. A raw save needs exactly one, which is
        // also why the line after this test may read *target whenever --as is absent.
        if (target.has_value() == as.has_value()) {
            return fail(
                fmt::format("source '{}' is a raw save, which holds no name: give the "
                            "name to import it under as TARGET or with --as{}",
                            shown_source, target ? ", not both" : ""));
        }
        return raw_save_source(std::move(*loaded.save), as ? *as : *target);
    }
    // No lookup is made here: the name goes on as typed and the import functions get it. A slot
    // number, or a name joined with --as, needs the slot and so goes on to choose_source_save.
    if (target && !as && !ps1::parse_slot_number(*target)) {
        return ImportSource{own_card(loaded), std::string(*target), std::nullopt, std::nullopt};
    }
    auto slot = ps1::choose_source_save(loaded.card(), target, shown_source);
    if (!slot) return std::unexpected(std::move(slot.error()));
    // With --as the name is put into the form a card gives back, so that the test for an existing
    // save in apply() compares like with like. Otherwise the name comes from the directory frame
    // of the chosen slot.
    std::string name =
        as ? ps1::name_read_back(*as)
           : ps1::decode_frame(loaded.card().subspan(ps1::frame_offset(*slot), ps1::kFrameSize))
                 .save_name();
    if (name.empty()) {
        return fail(fmt::format("the save in slot {} of '{}' has no name: give it one with --as",
                                *slot + 1, shown_source));
    }
    // The name was read from loaded.card() above; own_card may empty `loaded`, so it has to come
    // after that.
    return ImportSource{own_card(loaded), std::move(name), *slot,
                        as ? std::optional<std::string>(*as) : std::nullopt};
}

// Slots are counted from 0 inside and from 1 for the user: {0, 2} becomes "1, 3", and an empty
// list an empty string.
std::string slot_numbers(const std::vector<std::size_t>& slots) {
    std::string out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0) out += ", ";
        out += fmt::format("{}", slots[i] + 1);
    }
    return out;
}

// The comment a save from a file with comments (a DexDrive file), kept as
// `slots` says, brings along into the first slot it was placed in, `placed`:
// the one its source slot has, the slot chosen or else the lowest one
// starting a save of its name (where the import took it).
std::optional<CarriedComment> source_comment(const ps1::CommentSlots& slots, ByteView source_file,
                                             const ImportSource& from, std::size_t placed) {
    // A source chosen by name carries no slot, so it is looked up in the source card's directory.
    // If that fails, the save simply arrives without a comment; the import itself goes on.
    std::optional<std::size_t> slot = from.slot;
    if (!slot) {
        auto frames = ps1::read_frames(from.card);
        if (!frames) return std::nullopt;
        auto named = ps1::find_target(frames->frames, from.name);
        if (!named) return std::nullopt;
        slot = *named;
    }
    // Comments are taken from the source file's own bytes, not from the card image, and are copied
    // because the result is used after this view is gone.
    const ByteView comment = slots.field(source_file, *slot);
    return CarriedComment{placed, Bytes(comment.begin(), comment.end())};
}

// The source as read: the file's bytes and the card they hold, its warnings
// printed.
struct ReadSource {
    os::FileHead file;
    ps1::CardView loaded;  // may view file.bytes, whose buffer moves with them
    const ps1::CommentSlots* comments = nullptr;  // the source's, when its format keeps them
};

// Shared by both ways of importing, so the source's warnings are printed before the target card is
// read.
Result<ReadSource> read_source(const std::string& source) {
    auto source_file = read_bounded(os::to_path(source), ps1::kCardReadBound);
    if (!source_file) return std::unexpected(std::move(source_file.error()));
    auto loaded = ps1::load_import_source(source_file->bytes, source_file->length, source);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    print_warnings(loaded->warnings);
    if (ps1::is_raw_sized(source_file->bytes)) {
        print_warnings({fmt::format(
            "source '{}' is raw-sized; treating it as a raw memory-card image despite the .gme "
            "extension",
            text::visible(source))});
    }
    // A loaded source may have no format row, so the pointer is tested before its comments are
    // asked for. Null means there are no comments to carry.
    const ps1::CommentSlots* comments =
        loaded->format != nullptr ? loaded->format->comments : nullptr;
    return ReadSource{std::move(*source_file), std::move(*loaded), comments};
}

// An active save of the source an import of all of them takes.
struct SourceSave {
    std::size_t slot = 0;
    std::string name;
    std::size_t blocks = 0;
};

// Lists the saves in slot order. One save without a name refuses the whole list, since --all has
// no way to give it one.
Result<std::vector<SourceSave>> source_saves(const ps1::CardView& loaded,
                                             const std::string& shown_source) {
    if (loaded.save && !loaded.save->named) {
        return fail(
            fmt::format("source '{}' is a raw save, which holds no name: import it without "
                        "--all, giving the name as TARGET or with --as",
                        shown_source));
    }
    auto frames = ps1::read_frames(loaded.card());
    if (!frames) return std::unexpected(std::move(frames.error()));
    std::vector<SourceSave> saves;
    for (std::size_t k = 0; k < frames->frames.size(); ++k) {
        // Only the first frame of a chain starts a save; free slots and the later blocks of a save
        // are passed over.
        if (frames->frames[k].state != ps1::FrameState::First) continue;
        std::string name = frames->frames[k].save_name();
        if (name.empty()) {
            return fail(fmt::format(
                "the save in slot {} of '{}' has no name: import it without --all, with --as",
                k + 1, shown_source));
        }
        // The length of the chain from slot k is the save's block count, which the plan weighs
        // against the target's free slots.
        saves.push_back({k, std::move(name), ps1::find_links(frames->frames, k).size()});
    }
    return saves;
}

// The refusal of an import of every save: `first_line`, then one line for
// each save whose fate is `fate`.
Error refusal(const std::vector<SourceSave>& saves, const std::vector<ps1::Fate>& fates,
              ps1::Fate fate, std::string first_line) {
    for (std::size_t i = 0; i < saves.size(); ++i) {
        if (fates[i] != fate) continue;
        first_line +=
            fmt::format("\n  slot {}: {}", saves[i].slot + 1, text::visible(saves[i].name));
        if (fate == ps1::Fate::DoesNotFit) {
            first_line += fmt::format(" ({} block(s))", saves[i].blocks);
            continue;
        }
        // Only saves before this one are searched, whatever their fate, so the later of two equal
        // names gets the note. With the same name in slots 1 and 3, the line for slot 3 ends
        // "(also the name of slot 1)" and the one for slot 1 has no note.
        const std::span earlier = std::span(saves).first(i);
        const auto twin = std::ranges::find(earlier, saves[i].name, &SourceSave::name);
        if (twin != earlier.end())
            first_line += fmt::format(" (also the name of slot {})", twin->slot + 1);
    }
    return Error(std::move(first_line));
}

// Plans first, then edits a copy, then writes once. Unlike apply() it never asks to replace a
// save: a taken name either refuses the import or, with --skip-existing, leaves that save out.
Result<void> import_all(const Import& command) {
    const std::string& card = command.card;
    const std::string shown_card = text::visible(card);
    const std::string shown_source = text::visible(command.source);
    auto source = read_source(command.source);
    if (!source) return std::unexpected(std::move(source.error()));
    auto saves = source_saves(source->loaded, shown_source);
    if (!saves) return std::unexpected(std::move(saves.error()));

    auto target = read_target(card, "import");
    if (!target) return std::unexpected(std::move(target.error()));
    auto summary = ps1::parse_raw(target->read.card);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);

    std::vector<std::string> on_card;
    for (const ps1::SlotInfo& save : summary->saves) on_card.push_back(save.name);
    std::vector<ps1::Incoming> incoming;
    for (const SourceSave& save : *saves) incoming.push_back({save.name, save.blocks});
    // Entry i is the fate of (*saves)[i]; the loops below and refusal() rely on that order.
    const std::vector<ps1::Fate> fates =
        ps1::plan_import_all(incoming, on_card, summary->free_slots);
    const auto count = [&fates](ps1::Fate fate) { return std::ranges::count(fates, fate); };
    // Taken names are reported before lack of room. With --skip-existing these saves fall through
    // to the space test and are listed as skipped later.
    if (count(ps1::Fate::Exists) > 0 && !command.skip_existing) {
        return std::unexpected(refusal(
            *saves, fates, ps1::Fate::Exists,
            fmt::format("{} save(s) of '{}' already exist on target card; nothing was imported "
                        "(--skip-existing leaves them out):",
                        count(ps1::Fate::Exists), shown_source)));
    }
    if (count(ps1::Fate::DoesNotFit) > 0) {
        // Saves left out because their name exists need no room. With saves of 2, 3 and 4 blocks
        // of which the first exists, the message says 7 blocks are needed.
        std::size_t needed = 0;
        for (std::size_t i = 0; i < saves->size(); ++i) {
            if (fates[i] != ps1::Fate::Exists) needed += (*saves)[i].blocks;
        }
        return std::unexpected(refusal(
            *saves, fates, ps1::Fate::DoesNotFit,
            fmt::format("not enough free slots: the saves of '{}' need {} block(s), target has {} "
                        "free; nothing was imported, and these do not fit:",
                        shown_source, needed, summary->free_slots)));
    }

    // A copy, because write_edited further down still needs `target` as it was read.
    Bytes image = target->read.card;
    std::vector<ps1::ImportReport> reports;
    std::vector<CarriedComment> carried;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < saves->size(); ++i) {
        const SourceSave& save = (*saves)[i];
        if (fates[i] != ps1::Fate::Imported) {
            lines.push_back(
                fmt::format("Skipped {} (slot {} of {}): a save of that name is "
                            "already on {}",
                            text::visible(save.name), save.slot + 1, shown_source, shown_card));
            continue;
        }
        // Each save is placed into the image the one before it produced, so the slots already
        // filled in this run are taken into account. An error here drops the copy, and the card
        // file is untouched.
        auto result =
            ps1::import_slot(image, source->loaded.card(), save.slot, false, std::nullopt);
        if (!result) return std::unexpected(std::move(result.error()));
        image = std::move(result->image);
        if (source->comments != nullptr) {
            const ByteView comment = source->comments->field(source->file.bytes, save.slot);
            // The comment goes with the first slot the save received, which need not be the slot
            // it had in the source.
            carried.push_back(CarriedComment{result->report.slots.front(),
                                             Bytes(comment.begin(), comment.end())});
        }
        reports.push_back(std::move(result->report));
    }
    // When every save was skipped there is nothing to change, so the card is not written; the
    // closing line then counts 0 saves.
    if (!reports.empty()) {
        auto after = write_edited(card, *target, image, Comments::ClearedWhereChanged, carried);
        if (!after) return std::unexpected(std::move(after.error()));
    }
    for (const ps1::ImportReport& report : reports) {
        lines.push_back(fmt::format("Imported {} ({} block(s), slot(s) {}) into {}",
                                    text::visible(report.name), report.blocks,
                                    slot_numbers(report.slots), shown_card));
    }
    lines.push_back(fmt::format("Imported {} save(s) from {} into {}", reports.size(), shown_source,
                                shown_card));
    // Printed only after the write succeeded. The "Skipped" lines are held back too, so a failed
    // write reports no result.
    for (const std::string& line : lines) fmt::print(stderr, "{}\n", line);
    return {};
}

}  // namespace

void define(CLI::App& sub, Import& into) {
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   fmt::format("Card to import into ({})", kWritableCards));
    add_positional(sub, "SOURCE", ValueKind::Card, into.source,
                   "Card or single-save file holding the save");
    add_optional_positional(sub, "TARGET", ValueKind::Save, into.target,
                            "The save in SOURCE: its slot number or save name; left out, the one "
                            "save SOURCE holds. A raw save, which holds no name, gets this name.",
                            into.target_given);
    add_text_option(sub, "--as", into.as,
                    "Import the save under this name: 1 to 20 printable ASCII characters, not "
                    "only spaces",
                    "NEWNAME", into.as_given);
    add_flag(sub, "-a,--all", into.all,
             "Import every active save of SOURCE in one edit, or none when a name is taken on "
             "CARD or they do not all fit");
    add_flag(sub, "--skip-existing", into.skip_existing,
             "With --all, leave out (and list) the saves whose name CARD already has");
    add_usage_forms(sub, {{"[--as NEWNAME] CARD SOURCE [TARGET]", ""},
                          {"--all [--skip-existing] CARD SOURCE", ""}});
    // The check keeps a reference to `into`, which must live until the command line has been
    // parsed. It returns the text of the first rule broken, or nothing when the combination is
    // allowed.
    add_usage_check(sub, [&into]() -> std::optional<std::string> {
        if (into.all && into.target_given) return "--all takes CARD and SOURCE, not a TARGET";
        if (into.all && into.as_given) return "--as names one save; it is not taken with --all";
        if (into.skip_existing && !into.all) return "--skip-existing is taken only with --all";
        return std::nullopt;
    });
}

// Runs in the order test, ask, compute, write: the names are tested before a file is opened, `ask`
// is called only for a name already on the card, and its refusal ends the import before the image
// is built.
Result<std::string> apply(const Import& command, const ConfirmOverwrite& ask) {
    const std::string& card = command.card;
    const std::string& source = command.source;
    // An empty name finds no save a game could find, and names none.
    if (command.target_given && command.target.empty())
        return std::unexpected(ps1::bad_save_name(command.target));
    // Only --as is tested in full, as it can be nothing but a new name; TARGET may also be a slot
    // number.
    if (command.as_given && !ps1::valid_save_name(command.as))
        return std::unexpected(ps1::bad_save_name(command.as));
    auto read = read_source(source);
    if (!read) return std::unexpected(std::move(read.error()));
    // Paths and the typed name are shown, never sent to the terminal as they are.
    const std::string shown_card = text::visible(card);
    const std::string shown_source = text::visible(source);
    // Only `loaded` is given away. read->file and read->comments stay behind, since the comment is
    // fetched from them after the import.
    auto from = import_source(std::move(read->loaded), command, shown_source);
    if (!from) return std::unexpected(std::move(from.error()));
    const std::string& name = from->name;
    const std::string shown_name = text::visible(name);

    auto target = read_target(card, "import");
    if (!target) return std::unexpected(std::move(target.error()));
    const Bytes& image = target->read.card;
    auto summary = ps1::parse_raw(image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);

    bool exists = false;
    // Compares with the name as the directory gives it, the same form import_source prepared for a
    // raw save or for --as.
    for (const ps1::SlotInfo& save : summary->saves) exists = exists || save.name == name;

    if (exists) {
        auto confirmed =
            ask(fmt::format(kReplaceSaveQuestion, shown_name, shown_card, shown_source) + " ",
                {fmt::format("save '{}' already exists on target card", shown_name), "import",
                 shown_card});
        if (!confirmed) return std::unexpected(std::move(confirmed).error());
    }
    // A known slot is imported by slot, with `exists` telling whether a save may be replaced and
    // new_name carrying the --as name. Without a slot the save is found by name, and the function
    // is chosen by whether that name is already on the card.
    auto result = from->slot
                      ? ps1::import_slot(image, from->card, *from->slot, exists, from->new_name)
                  : exists ? ps1::import_save_overwrite(image, from->card, name)
                           : ps1::import_save(image, from->card, name);
    if (!result) return std::unexpected(std::move(result.error()));

    const std::optional<CarriedComment> carried =
        read->comments != nullptr && !result->report.slots.empty()
            ? source_comment(*read->comments, read->file.bytes, *from, result->report.slots.front())
            : std::nullopt;
    // The span covers the single value inside `carried`, which stays alive through the call;
    // without a comment it is empty.
    auto after =
        write_edited(card, *target, result->image, Comments::ClearedWhereChanged,
                     carried ? std::span(&*carried, 1) : std::span<const CarriedComment>());
    if (!after) return std::unexpected(std::move(after.error()));

    return fmt::format("Imported {} ({} block(s), slot(s) {}) into {}", result->report.name,
                       result->report.blocks, slot_numbers(result->report.slots), shown_card);
}

// apply() gets no `ask` here, so it uses its default, confirm.
Result<void> run(const Import& command) {
    if (command.all) return import_all(command);
    return print_result(apply(command));
}

}  // namespace quorvix::commands
