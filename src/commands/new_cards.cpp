/*
 * Turns the saves of a card that was read into separate copies, and lists of such copies into new
 * card files. A caller gets saves from active_saves(), makes each target with new_card(), fills in
 * its `saves`, and passes all targets to write_new_cards(); wrote_line() then describes each one.
 * NewCard only points to its saves, so the caller must keep them alive and in place until the last
 * of these calls.
 */
#include "commands/new_cards.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/pack.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

// One refused save fails the whole call, and the saves copied before it are dropped with the list.
Result<std::vector<CarriedSave>> active_saves(const AnyCard& card, const std::string& path,
                                              std::string_view verb) {
    std::vector<CarriedSave> saves;
    for (const ps1::SlotInfo& facts : card.summary.saves) {
        if (facts.deleted) continue;
        const std::size_t slot = facts.slot_index;
        auto refused = [&](const std::string& why) {
            return fail(fmt::format("cannot {} the save in slot {} of {}: {}", verb, slot + 1,
                                    text::visible(path), why));
        };
        const std::vector<std::size_t> chain(facts.chain().begin(), facts.chain().end());
        // Both checks come before copy_save(), so it is given only chains whose blocks the file
        // holds and whose length is at most kSlotCount.
        if (auto missing = ps1::missing_slots(chain, card.card.blocks_held); !missing.empty()) {
            return refused(ps1::missing_blocks_text(missing, card.card.blocks_held));
        }
        // A chain without repeats can't be longer than the number of slots, so a longer one passes
        // through some slot twice.
        if (chain.size() > ps1::kSlotCount) {
            return refused(
                fmt::format("its chain does not end within {} blocks; run check", ps1::kSlotCount));
        }
        // own_title() gives a view; the title is copied into a string so that the CarriedSave does
        // not depend on the text behind it.
        const std::optional<std::string_view> title = facts.own_title();
        saves.push_back(CarriedSave{ps1::copy_save(card.card.card(), chain), facts.name, slot,
                                    title ? std::optional<std::string>(*title) : std::nullopt,
                                    facts.region, card.comment_bytes(slot)});
    }
    return saves;
}

// Settles only path, container and warnings. The caller adds `saves` and `label`, and whether the
// name is free is checked by write_new_cards().
Result<NewCard> new_card(const std::filesystem::path& path, std::string_view format) {
    OutputFormat chosen = output_format(ps1::card_writers(), format, path);
    const ps1::CardFileFormat* writer = ps1::find_card_writer(chosen.name);
    if (writer == nullptr) return fail(fmt::format("unknown card format '{}'", chosen.name));
    NewCard card;
    card.path = path;
    card.writer = writer;
    card.name_warnings = std::move(chosen.warnings);
    return card;
}

namespace {

// The card file's bytes: the saves on a new card, in its container, a
// DexDrive file with each save's comment in the first slot it took.
Result<Bytes> card_file(const NewCard& card) {
    // Same order as card.saves, which lets first_slots[i] below be matched with saves[i].
    std::vector<const ps1::SaveCopy*> copies;
    copies.reserve(card.saves.size());
    for (const CarriedSave* save : card.saves) copies.push_back(&save->copy);
    auto packed = ps1::card_of(copies);
    if (!packed) return std::unexpected(std::move(packed.error()));
    auto file = card.writer->write_card(packed->image);
    if (!file) return std::unexpected(std::move(file.error()));
    // `comments` is null for a container without room for comments. They are set in the finished
    // file's bytes, so this has to follow write_card().
    if (const ps1::CommentSlots* slots = card.writer->comments) {
        for (std::size_t i = 0; i < card.saves.size(); ++i)
            slots->set(*file, packed->first_slots[i], card.saves[i]->comment);
    }
    return file;
}

}  // namespace

Result<void> write_new_cards(std::span<const NewCard> cards,
                             const std::optional<std::filesystem::path>& make_dir,
                             std::string_view undone) {
    // Every name is checked before the first file is written.
    if (!make_dir) {
        for (const NewCard& card : cards) {
            if (auto free = check_new_output(card.path); !free) return free;
        }
    }
    // Every return before commit() abandons the batch, and its error is the caller's result.
    NewFiles batch{std::string(undone)};
    // With no cards to write, no directory is made either.
    if (make_dir && !cards.empty()) {
        if (auto made = batch.make_directories(*make_dir); !made) return made;
    }
    // Each card's bytes are built and handed to the batch before the next card's, so a card that
    // can't be built stops the loop before commit().
    for (const NewCard& card : cards) {
        auto content = card_file(card);
        if (!content) return std::unexpected(std::move(content.error()));
        if (auto staged = batch.add(card.path, *content); !staged) return staged;
    }
    auto written = batch.commit();
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    return {};
}

// The blocks are summed over the saves: three saves of 1, 2 and 3 blocks give "3 save(s), 6
// block(s)".
std::string wrote_line(const NewCard& card) {
    std::size_t blocks = 0;
    for (const CarriedSave* save : card.saves) blocks += save->copy.block_count();
    std::string line = fmt::format("Wrote {} ({} save(s), {} block(s))", display_path(card.path),
                                   card.saves.size(), blocks);
    if (!card.label.empty()) line += " " + card.label;
    return line;
}

}  // namespace quorvix::commands
