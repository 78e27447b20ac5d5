/*
 * Collects the active saves of several card files, drops exact repeats and spreads the rest over
 * one or more new card files. merge() reads each input in turn and keeps its saves in one list,
 * with an index by name that finds repeats and clashes. It then asks for a placement, builds one
 * NewCard per card used and has them all written together. Those cards hold pointers into the
 * list, so it must stay unchanged from then until the result lines are made. run() prints these
 * lines.
 */
#include "commands/merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/new_cards.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card_file.h"
#include "ps1/pack.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// A save taken, and the file it came from.
struct Taken {
    CarriedSave save;
    // Index into command.cards, kept so that a later warning can name the file.
    std::size_t file = 0;
};

}  // namespace

void define(CLI::App& sub, Merge& into) {
    add_format_option(sub, into.format, ps1::card_writers(), "Container of every card written",
                      "OUTPUT");
    add_positional(sub, "OUTPUT", ValueKind::File, into.output,
                   "New card to write; when the saves need more, OUTPUT_2, OUTPUT_3, ... (before "
                   "its extension) as well; an existing file is never replaced");
    add_positional(sub, "CARDS", ValueKind::Card, into.cards,
                   "Card or single-save files whose active saves are gathered, in this order");
}

// For index 1, "dir/all.mcd" splits into "all" and ".mcd" and gives "dir/all_2.mcd". Just the last
// extension is split off, so "a.b.mcd" gives "a.b_2.mcd".
std::filesystem::path numbered_card(const std::filesystem::path& output, std::size_t index) {
    if (index == 0) return output;
    std::filesystem::path name = output.stem();
    name += os::to_path(fmt::format("_{}", index + 1));
    name += output.extension();
    return output.parent_path() / name;
}

Result<std::vector<std::string>> merge(const Merge& command) {
    const fs::path output = os::to_path(command.output);
    // The first card's name is checked before a file is read.
    if (auto free = check_new_output(output); !free)
        return std::unexpected(std::move(free.error()));
    // The NewCard made here is dropped; the call is for its error, so that an unknown format is
    // reported before the inputs are read. The cards to write are made further down, once their
    // number is known.
    if (auto chosen = new_card(output, command.format); !chosen)
        return std::unexpected(std::move(chosen.error()));

    std::vector<Taken> taken;
    // Maps a name to the indices in `taken` of the saves kept under it, each with different data.
    // Indices stay right when `taken` grows and moves its elements; pointers would not.
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_name;
    for (std::size_t file = 0; file < command.cards.size(); ++file) {
        const std::string& path = command.cards[file];
        auto card = read_any_card(path);
        if (!card) return std::unexpected(std::move(card.error()));
        auto saves = active_saves(*card, path, "merge");
        if (!saves) return std::unexpected(std::move(saves.error()));
        for (CarriedSave& save : *saves) {
            if (save.name.empty()) {
                return fail(fmt::format(
                    "the save in slot {} of {} has no name, and no game would find it: import it "
                    "with --as NEWNAME to name it; nothing was merged",
                    save.slot + 1, text::visible(path)));
            }
            std::vector<std::size_t>& named = by_name[save.name];
            // Compares with every version kept under this name, not just the first: with data A,
            // B, B from three files, the third is found equal to the second.
            const auto same = std::ranges::find_if(named, [&](std::size_t i) {
                return taken[i].save.copy.blocks == save.copy.blocks;
            });
            const std::string shown = text::visible(save.name);
            if (same != named.end()) {
                print_warnings({fmt::format("{} in {} is the same as in {}; taken once", shown,
                                            text::visible(path),
                                            text::visible(command.cards[taken[*same].file]))});
                continue;
            }
            if (!named.empty()) {
                print_warnings({fmt::format(
                    "{} in {} differs from the save of that name in {}; both are kept, on "
                    "different cards",
                    shown, text::visible(path),
                    text::visible(command.cards[taken[named.front()].file]))});
            }
            // The size before the push is the index the save is about to get, so this line must
            // come before the next one.
            named.push_back(taken.size());
            taken.push_back(Taken{std::move(save), file});
        }
    }

    std::vector<ps1::PackItem> items;
    items.reserve(taken.size());
    for (const Taken& t : taken) items.push_back({t.save.copy.block_count(), t.save.name});
    const std::vector<std::size_t> placed = ps1::first_fit(items);
    // placed[i] is the 0-based card of taken[i], so {0, 0, 1, 0} means two cards. With no saves at
    // all the count is still 1, and one card without saves is written.
    const std::size_t count = placed.empty() ? 1 : *std::ranges::max_element(placed) + 1;

    std::vector<NewCard> cards;
    cards.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        auto out = new_card(numbered_card(output, k), command.format);
        if (!out) return std::unexpected(std::move(out.error()));
        cards.push_back(std::move(*out));
    }
    // Going through `taken` in order keeps the saves of each card in the order they were taken.
    for (std::size_t i = 0; i < taken.size(); ++i) cards[placed[i]].saves.push_back(&taken[i].save);

    // This also checks the numbered names, which the check at the top did not cover.
    auto written = write_new_cards(cards, std::nullopt, "nothing was merged");
    if (!written) return std::unexpected(std::move(written.error()));

    std::vector<std::string> lines;
    lines.reserve(cards.size() + 1);
    // The card names differ only before the extension and share one format, so the first card's
    // warnings stand for all. front() is valid because the count is at least 1.
    print_warnings(cards.front().name_warnings);
    for (const NewCard& out : cards) lines.push_back(wrote_line(out));
    lines.push_back(fmt::format("Merged {} save(s) from {} file(s) into {} card(s)", taken.size(),
                                command.cards.size(), cards.size()));
    return lines;
}

Result<void> run(const Merge& command) {
    auto lines = merge(command);
    if (!lines) return std::unexpected(std::move(lines.error()));
    for (const std::string& line : *lines) fmt::print(stderr, "{}\n", line);
    return {};
}

}  // namespace quorvix::commands
