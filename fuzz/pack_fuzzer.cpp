// Fuzzes gathering saves onto new cards (ps1/pack): the game codes and the
// grouping of a card's active saves by game, first-fit packing, the new cards
// themselves, and card file names made from a template.
//
// Input: the compact card, then a block count byte and a name byte for each
// of up to 64 packed items, then a name template (the rest, at most 64
// bytes) with the fields that follow it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/facts.h"
#include "ps1/import.h"
#include "ps1/pack.h"
#include "ps1/save_file.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

// Groups: every save in exactly one game, in order, a game's saves of one
// code, the games in the order of their first save and of distinct codes.
void check_games(const std::vector<std::optional<std::string>>& codes,
                 const std::vector<Game>& games) {
    std::vector<int> seen(codes.size(), 0);
    std::size_t previous_first = 0;
    for (std::size_t g = 0; g < games.size(); ++g) {
        const Game& game = games[g];
        QUORVIX_FUZZ_CHECK(!game.members.empty());
        QUORVIX_FUZZ_CHECK(std::ranges::is_sorted(game.members));
        QUORVIX_FUZZ_CHECK(g == 0 || game.members.front() > previous_first);
        previous_first = game.members.front();
        for (std::size_t h = 0; h < g; ++h) QUORVIX_FUZZ_CHECK(games[h].code != game.code);
        for (const std::size_t i : game.members) {
            QUORVIX_FUZZ_CHECK(i < codes.size());
            ++seen[i];
            QUORVIX_FUZZ_CHECK(codes[i].value_or(std::string(kUnsortedCode)) == game.code);
        }
    }
    QUORVIX_FUZZ_CHECK(std::ranges::all_of(seen, [](int n) { return n == 1; }));
}

// First fit: no card over 15 blocks or with a name twice, and each item on
// the first card that had room and lacked its name when it came.
void check_first_fit(const std::vector<PackItem>& items, const std::vector<std::size_t>& cards) {
    QUORVIX_FUZZ_CHECK(cards.size() == items.size());
    std::vector<std::size_t> used;
    std::vector<std::vector<std::string_view>> names;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::size_t c = cards[i];
        QUORVIX_FUZZ_CHECK(c <= used.size());
        for (std::size_t earlier = 0; earlier < c; ++earlier) {
            const bool full = used[earlier] + items[i].blocks > kSlotCount;
            const bool named =
                std::ranges::find(names[earlier], items[i].name) != names[earlier].end();
            QUORVIX_FUZZ_CHECK(full || named);
        }
        if (c == used.size()) {
            used.push_back(0);
            names.emplace_back();
        }
        used[c] += items[i].blocks;
        names[c].push_back(items[i].name);
        QUORVIX_FUZZ_CHECK(used[c] <= kSlotCount);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const Bytes card = fuzz::expand_card(in.take(fuzz::kCompactCardSize));
    const Result<Frames> read = read_frames(card);
    QUORVIX_FUZZ_CHECK(read.has_value());
    const std::vector<DirFrame>& frames = read->frames;

    // The card's active saves whose chains end within 15 blocks, as split
    // takes them.
    std::vector<SaveCopy> saves;
    std::vector<std::optional<std::string>> codes;
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (frames[k].state != FrameState::First) continue;
        const std::vector<std::size_t> chain = find_links(frames, k);
        if (chain.size() > kSlotCount) continue;
        saves.push_back(copy_save(card, chain));
        codes.push_back(game_code(saves.back().frames));
        QUORVIX_FUZZ_CHECK(saves.back().name() == frames[k].save_name());
        if (codes.back()) {
            QUORVIX_FUZZ_CHECK(codes.back()->size() == 10 && (*codes.back())[4] == '-');
            QUORVIX_FUZZ_CHECK(frames[k].product_code.substr(0, 4) == codes.back()->substr(0, 4));
        }
    }
    const std::vector<Game> games = group_by_game(codes);
    check_games(codes, games);

    // Each game's card holds its saves, data byte for byte, as a card reads them.
    for (const Game& game : games) {
        std::vector<const SaveCopy*> members;
        std::size_t blocks = 0;
        for (const std::size_t i : game.members) {
            members.push_back(&saves[i]);
            blocks += saves[i].block_count();
        }
        const Result<PackedCard> packed = card_of(members);
        QUORVIX_FUZZ_CHECK(packed.has_value() == (blocks <= kSlotCount));
        if (!packed) continue;
        const Result<Frames> out = read_frames(packed->image);
        QUORVIX_FUZZ_CHECK(out.has_value() && out->warnings.empty());
        const Result<CardSummary> summary = parse_raw(packed->image);
        QUORVIX_FUZZ_CHECK(summary.has_value() && summary->free_slots == kSlotCount - blocks);
        for (std::size_t m = 0; m < members.size(); ++m) {
            const std::size_t first = packed->first_slots[m];
            QUORVIX_FUZZ_CHECK(out->frames[first].state == FrameState::First);
            const SaveCopy back = copy_save(packed->image, find_links(out->frames, first));
            QUORVIX_FUZZ_CHECK(back.blocks == members[m]->blocks);
            QUORVIX_FUZZ_CHECK(back.name() == members[m]->name());
        }
    }

    // First fit over items the input gives.
    std::vector<std::string> item_names;
    std::vector<std::uint8_t> item_blocks;
    const std::uint8_t count = in.byte() % 65;
    for (std::uint8_t i = 0; i < count; ++i) {
        item_blocks.push_back(static_cast<std::uint8_t>(in.byte() % kSlotCount + 1));
        item_names.emplace_back(1, static_cast<char>('A' + in.byte() % 8));
    }
    std::vector<PackItem> items;
    for (std::size_t i = 0; i < item_names.size(); ++i)
        items.push_back({item_blocks[i], item_names[i]});
    check_first_fit(items, first_fit(items));

    // A template's name is one file's: never empty, "." or "..", never a
    // separator.
    const std::string name_template(in.text(64));
    const Result<std::string> name = expand_name(name_template, {"SLUS-00892", "t", "America"});
    if (name) {
        QUORVIX_FUZZ_CHECK(!name->empty() && *name != "." && *name != "..");
        QUORVIX_FUZZ_CHECK(name->find_first_of("/\\") == std::string::npos);
    }
    const std::string title = title_for_file_name(in.text(64));
    QUORVIX_FUZZ_CHECK(title == safe_file_name(title));
    QUORVIX_FUZZ_CHECK(std::ranges::all_of(title, [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
    }));
    return 0;
}
