/*
 * Sorts a card's active saves by game and writes one new card for each. `split` plans everything
 * first: it groups the saves, expands a file name for each game, and gathers the cards as lists of
 * pointers to the saves. Capacity, name clashes and the output directory are checked next, and one
 * call then writes all the cards. `run` prints the result lines on standard error.
 */
#include "commands/split.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/new_cards.h"
#include "os.h"
#include "ps1/card_file.h"
#include "ps1/pack.h"
#include "ps1/save_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// The file name of `game`'s card, its first save giving the title and region.
Result<std::string> card_name(const std::string& name_template, const ps1::Game& game,
                              const CarriedSave& first) {
    // A save without a title is passed on as empty text, so the template is still expanded.
    const std::string title = ps1::title_for_file_name(first.title.value_or(""));
    const std::string region = ps1::safe_file_name(first.region);
    return ps1::expand_name(name_template, {game.code, title, region});
}

}  // namespace

void define(CLI::App& sub, Split& into) {
    add_format_option(sub, into.format, ps1::card_writers(), "Container of every card written",
                      "--name TEMPLATE");
    add_text_option(sub, "--name", into.name,
                    fmt::format("File name of each game's card: {{code}} the game code "
                                "(SLUS-00892; 'unsorted' for saves without one), {{title}} its "
                                "first save's title, {{region}} America, Europe or Japan "
                                "(default: {}, DuckStation's card per game)",
                                kDefaultSplitName),
                    "TEMPLATE", into.has_name);
    add_positional(sub, "CARD", ValueKind::Card, into.card, "Card file to split, in any container");
    add_optional_positional(sub, "DIR", ValueKind::Dir, into.dir,
                            "Directory to write the cards into (default: the working directory)",
                            into.has_dir);
}

Result<std::vector<std::string>> split(const Split& command) {
    // A template that can name no card is refused before anything is read.
    if (auto tried = ps1::expand_name(command.name, {"SLUS-00892", "Title", "America"}); !tried)
        return std::unexpected(std::move(tried.error()));
    // An empty path joined with a file name is just that name, which puts the cards in the working
    // directory.
    const fs::path dir = command.has_dir ? os::to_path(command.dir) : fs::path();
    auto card = read_any_card(command.card);
    if (!card) return std::unexpected(std::move(card.error()));
    auto saves = active_saves(*card, command.card, "split");
    if (!saves) return std::unexpected(std::move(saves.error()));

    // One entry for each save in the same order, because the groups made from this list refer to
    // saves by their index in it.
    std::vector<std::optional<std::string>> codes;
    codes.reserve(saves->size());
    for (const CarriedSave& save : *saves) codes.push_back(ps1::game_code(save.copy.frames));

    const std::vector<ps1::Game> games = ps1::group_by_game(codes);
    std::vector<NewCard> cards;
    cards.reserve(games.size());
    for (const ps1::Game& game : games) {
        // A game exists only because some save belongs to it, so there is a first member to take
        // the title and region from.
        auto name = card_name(command.name, game, (*saves)[game.members.front()]);
        if (!name) return std::unexpected(std::move(name.error()));
        auto out = new_card(dir / os::to_path(*name), command.format);
        if (!out) return std::unexpected(std::move(out.error()));
        std::size_t blocks = 0;
        for (const std::size_t i : game.members) {
            // The card borrows the save by address. `saves` must not grow, move or go away until
            // the cards are written.
            out->saves.push_back(&(*saves)[i]);
            blocks += (*saves)[i].copy.block_count();
        }
        // Only saves that share blocks (run check) can need more than one card.
        if (blocks > ps1::kSlotCount) {
            return fail(fmt::format(
                "the saves of {} need {} blocks, more than a card's {}; run check; nothing changed",
                game.code, blocks, ps1::kSlotCount));
        }
        // The label names the game, which tells the cards of one split apart.
        out->label = "for " + game.code;
        cards.push_back(std::move(*out));
    }

    // Each card is compared with those before it, so every pair is seen once. With the template
    // "card.mcd" and two games, the second card clashes with the first. File names are enough to
    // compare since all the cards go into one directory, and `games` can share the index because
    // one card was added for each game in order.
    for (std::size_t i = 0; i < cards.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (folded_name(cards[j].path.filename()) == folded_name(cards[i].path.filename())) {
                return fail(fmt::format(
                    "the cards of {} and {} would both be written to {}; nothing changed",
                    games[j].code, games[i].code, display_path(cards[i].path)));
            }
        }
    }
    // The working directory is taken to exist; only a DIR that was given is looked up.
    bool dir_exists = true;
    if (command.has_dir) {
        auto exists = output_directory_exists(dir, "split");
        if (!exists) return std::unexpected(std::move(exists.error()));
        dir_exists = *exists;
    }
    // The directory is handed over only when it is missing, and this comes after every check
    // above, so a refused split has written no card.
    auto written =
        write_new_cards(cards, dir_exists ? std::nullopt : std::optional(dir), "nothing was split");
    if (!written) return std::unexpected(std::move(written.error()));

    std::vector<std::string> lines;
    // One line for each card and one for the summary.
    lines.reserve(cards.size() + 1);
    for (const NewCard& out : cards) {
        // Warnings about names are held back until the cards are written, so a split that fails
        // does not print them.
        print_warnings(out.name_warnings);
        lines.push_back(wrote_line(out));
    }
    lines.push_back(fmt::format("Split {} into {} card(s)", display_path(os::to_path(command.card)),
                                cards.size()));
    return lines;
}

Result<void> run(const Split& command) {
    auto lines = split(command);
    if (!lines) return std::unexpected(std::move(lines.error()));
    // The lines report on the work and are not its output, so standard output stays empty.
    for (const std::string& line : *lines) fmt::print(stderr, "{}\n", line);
    return {};
}

}  // namespace quorvix::commands
