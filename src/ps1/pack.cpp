/*
 * Sorts saves by game, packs them onto cards, builds card images and makes the names of their
 * files. The functions keep no state between calls: each reads the caller's views and spans and
 * returns a new value, so one result can feed the next, as the codes from game_code feed
 * group_by_game. first_fit and plan_import_all work on names and block counts alone, while card_of
 * writes card bytes. Input that breaks a rule gives an empty optional from game_code and a failed
 * Result from card_of and expand_name.
 */
#include "ps1/pack.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <numeric>

#include "ps1/save_file.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

bool is_ascii_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Four letters, one separator and five digits add up to ten bytes, so first(4), index 4 and
// last(5) cover the field without gap or overlap. A change to either count must keep that sum
// equal to kProductWidth.
constexpr std::size_t kCodeLetters = 4;
constexpr std::size_t kCodeDigits = 5;

// The order must match `values` in expand_name, which picks the replacement by the index found
// here.
constexpr std::array<std::string_view, 3> kFieldNames{"{code}", "{title}", "{region}"};

}  // namespace

std::optional<std::string> game_code(ByteView frame) {
    // subspan requires its range to lie inside the frame, so a short frame is turned away first.
    if (frame.size() < kProductOffset + kProductWidth) return std::nullopt;
    const ByteView field = frame.subspan(kProductOffset, kProductWidth);
    const bool letters = std::ranges::all_of(field.first(kCodeLetters), is_ascii_letter);
    const std::uint8_t middle = field[kCodeLetters];
    const bool digits = std::ranges::all_of(field.last(kCodeDigits), is_ascii_digit);
    // The fifth byte may be anything from a space to '~'. It becomes a dash below, so codes that
    // differ only there fall into one game, while letters keep their case and still tell codes
    // apart.
    if (!letters || middle < 0x20 || middle > 0x7E || !digits) return std::nullopt;
    std::string code(field.begin(), field.end());
    code[kCodeLetters] = '-';
    return code;
}

std::vector<Game> group_by_game(std::span<const std::optional<std::string>> codes) {
    std::vector<Game> games;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string_view code = codes[i] ? std::string_view(*codes[i]) : kUnsortedCode;
        auto game = std::ranges::find(games, code, &Game::code);
        // Inserting may move the vector's storage, so the iterator that insert returns replaces
        // the old one. Appending keeps the games in order of first appearance.
        if (game == games.end()) game = games.insert(games.end(), Game{std::string(code), {}});
        game->members.push_back(i);
    }
    return games;
}

std::vector<std::size_t> first_fit(std::span<const PackItem> items) {
    struct Card {
        std::size_t used = 0;
        std::vector<std::string_view> names;
    };
    std::vector<Card> cards;
    std::vector<std::size_t> placed;
    placed.reserve(items.size());
    for (const PackItem& item : items) {
        // Both conditions belong to the card, not the item: a card with 10 blocks used takes a 5
        // (15 in all) but not a 6, and a repeated name is refused whatever room is left.
        auto fits = [&item](const Card& card) {
            return card.used + item.blocks <= kSlotCount &&
                   std::ranges::find(card.names, item.name) == card.names.end();
        };
        // The search restarts at card 0 for each item, so a small save can still fill a gap left
        // on an earlier card.
        auto card = std::ranges::find_if(cards, fits);
        if (card == cards.end()) card = cards.insert(cards.end(), Card{});
        card->used += item.blocks;
        card->names.push_back(item.name);
        placed.push_back(static_cast<std::size_t>(card - cards.begin()));
    }
    return placed;
}

Result<PackedCard> card_of(std::span<const SaveCopy* const> saves) {
    PackedCard card;
    for (const SaveCopy* save : saves) card.blocks += save->block_count();
    // This check keeps the subspan calls below in range, since the block counts then add up to no
    // more than the entries of `slots`.
    if (card.blocks > kSlotCount) {
        return fail(fmt::format("{} save(s) of {} block(s) do not fit on one card of {} blocks",
                                saves.size(), card.blocks, kSlotCount));
    }
    card.image = formatted_card();
    std::array<std::size_t, kSlotCount> slots{};
    std::iota(slots.begin(), slots.end(), std::size_t{0});
    std::size_t next = 0;
    for (const SaveCopy* save : saves) {
        const std::size_t n = save->block_count();
        write_save(card.image, *save, std::span(slots).subspan(next, n));
        card.first_slots.push_back(next);
        // Each save takes the next n consecutive slots: saves of 2 and 1 blocks get slots 0 and 1,
        // then slot 2.
        next += n;
    }
    return card;
}

Result<std::string> expand_name(std::string_view name_template, const NameFields& fields) {
    const std::array<std::string_view, 3> values{fields.code, fields.title, fields.region};
    std::string name;
    for (std::size_t at = 0; at < name_template.size();) {
        const char c = name_template[at];
        // Only the template's own characters are checked here. A replaced field is appended whole
        // and not scanned again, which is why NameFields must hold parts already fit for a file
        // name.
        if (c == '/' || c == '\\') {
            return fail(
                fmt::format("--name '{}' holds '{}': it names a file in the directory written into",
                            text::visible(name_template), c));
        }
        if (c != '{') {
            name += c;
            ++at;
            continue;
        }
        const std::string_view rest = name_template.substr(at);
        const auto* field = std::ranges::find_if(
            kFieldNames, [rest](std::string_view f) { return rest.starts_with(f); });
        if (field == kFieldNames.end()) {
            return fail(
                fmt::format("--name '{}' holds a '{{' that begins none of {{code}}, {{title}} "
                            "and {{region}}",
                            text::visible(name_template)));
        }
        name += values.at(static_cast<std::size_t>(field - kFieldNames.begin()));
        // Skips the whole placeholder: after "{code}" at 0, reading goes on at 6.
        at += field->size();
    }
    if (name.empty() || name == "." || name == "..") {
        return fail(fmt::format("--name '{}' gives the file name '{}', which names no file",
                                text::visible(name_template), text::visible(name)));
    }
    return name;
}

std::string title_for_file_name(std::string_view title) {
    std::string folded;
    folded.reserve(title.size());
    for (std::size_t at = 0; at < title.size();) {
        // next_scalar moves `at` forward itself, which is why the loop header has no step.
        const char32_t c = text::next_scalar(title, at);
        if (c >= U'\uFF01' && c <= U'\uFF5E') {
            // The two ranges run in parallel, so a shift is enough: U+FF34 is 0x33 past U+FF01,
            // and 0x33 past '!' is 'T'.
            folded += static_cast<char>(c - U'\uFF01' + U'!');
        } else if (c == U'\u3000') {
            folded += ' ';
        } else if (c > 0x7E) {
            folded += '_';  // one for each character, which safe_file_name would make one a byte
        } else {
            folded += static_cast<char>(c);
        }
    }
    return safe_file_name(folded);
}

std::vector<Fate> plan_import_all(std::span<const Incoming> saves,
                                  std::span<const std::string> on_card, std::size_t free_slots) {
    std::vector<Fate> fates;
    fates.reserve(saves.size());
    std::size_t left = free_slots;
    for (std::size_t i = 0; i < saves.size(); ++i) {
        const std::string_view name = saves[i].name;
        // Names are compared with every earlier entry, whatever fate that entry got.
        const bool taken = std::ranges::find(on_card, name) != on_card.end() ||
                           std::ranges::any_of(saves.first(i), [name](const Incoming& earlier) {
                               return earlier.name == name;
                           });
        if (taken) {
            fates.push_back(Fate::Exists);
        } else if (saves[i].blocks <= left) {
            fates.push_back(Fate::Imported);
            // Only an imported save uses up slots, so a smaller save after one that did not fit
            // may still go in.
            left -= saves[i].blocks;
        } else {
            fates.push_back(Fate::DoesNotFit);
        }
    }
    return fates;
}

}  // namespace quorvix::ps1
