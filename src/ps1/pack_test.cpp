/*
 * Checks the grouping, packing, naming and import planning functions on small inputs whose results
 * can be worked out by hand. Most tests run a table of inputs and expected values, with the
 * refused inputs beside the accepted ones. The card_of test instead builds a source card, copies
 * saves out of it and compares the packed image with one made by importing the same saves one
 * after another. Error messages are compared in full, so rewording one in the code means changing
 * it here too.
 */
#include "ps1/pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ps1/card.h"
#include "ps1/import.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// A 128-byte directory frame whose product code field holds `field`.
Bytes frame_with_code(const std::string& field) {
    Bytes frame(kFrameSize, 0);
    // A longer field is cut to the width of the product code so that it cannot spill into the
    // bytes after it; a shorter one leaves zero bytes behind it, which fail the digit check.
    std::ranges::copy(field.substr(0, kProductWidth),
                      frame.begin() + static_cast<std::ptrdiff_t>(kProductOffset));
    return frame;
}

TEST(GameCode, TakesFourLettersOneCharacterFiveDigitsAndWritesTheDash) {
    // The case with the NUL is written as two literals because "\0" followed directly by "00"
    // would be read as a single octal escape. Its explicit length of 10 keeps the string from
    // ending at the NUL.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"SLUS-00892", "SLUS-00892"},
        {"SLESP02080", "SLES-02080"},  // another character in the dash's place
        {"scus_94426", "scus-94426"},
        {"SLUS-0089", std::nullopt},   // four digits, then a NUL
        {"SLU1-00892", std::nullopt},
        {"SLUS-0089X", std::nullopt},
        {std::string("SLUS\0"
                     "00892",
                     10),
         std::nullopt},
        {"", std::nullopt},
        {"12345-6789", std::nullopt},
    };
    for (const auto& [field, code] : cases) {
        // Names the failing row, as all rows share one expectation.
        SCOPED_TRACE(field);
        EXPECT_EQ(game_code(frame_with_code(field)), code);
    }
}

TEST(GroupByGame, KeepsTheOrderOfFirstSavesAndGathersTheUnsorted) {
    // Codes and gaps are interleaved, so each game has to gather members that are not neighbours,
    // and the saves without a code form a game placed by the first of them, at index 1.
    const std::vector<std::optional<std::string>> codes{"SLUS-00001", std::nullopt, "SLES-00002",
                                                        "SLUS-00001", std::nullopt, "SLES-00002"};
    const std::vector<Game> games = group_by_game(codes);
    ASSERT_EQ(games.size(), 3U);
    EXPECT_EQ(games[0].code, "SLUS-00001");
    EXPECT_EQ(games[0].members, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(games[1].code, "unsorted");
    EXPECT_EQ(games[1].members, (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(games[2].code, "SLES-00002");
    EXPECT_EQ(games[2].members, (std::vector<std::size_t>{2, 5}));
    EXPECT_TRUE(group_by_game({}).empty());
}

TEST(FirstFit, FillsEachCardInOrderAndGoesBackForRoom) {
    struct Case {
        std::vector<PackItem> items;
        std::vector<std::size_t> cards;
    };
    // In the first row card 0 goes from 10 to 15 blocks with C, so D no longer fits there and
    // joins B on card 1, which then holds 11.
    const std::vector<Case> cases{
        // 10 + 10 cannot share; the 5 goes back to the first card's room.
        {{{10, "A"}, {10, "B"}, {5, "C"}, {1, "D"}}, {0, 1, 0, 1}},
        {{{15, "A"}, {15, "B"}}, {0, 1}},
        // A name already on a card sends the save on to the next.
        {{{1, "A"}, {1, "A"}, {1, "A"}, {1, "B"}}, {0, 1, 2, 0}},
        {{}, {}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(first_fit(cases[c].items), cases[c].cards);
    }

    // 15 one-block saves fill one card; the 16th opens the next.
    std::vector<std::string> names;
    // PackItem keeps only a view of its name, so `names` is filled completely before any item
    // points into it; growing it later could move the strings.
    names.reserve(16);
    for (std::size_t i = 0; i < 16; ++i) names.push_back("S" + std::to_string(i));
    std::vector<PackItem> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back({1, name});
    std::vector<std::size_t> expected(15, 0);
    expected.push_back(1);
    EXPECT_EQ(first_fit(items), expected);
}

TEST(CardOf, PlacesEachSaveInTheLowestFreeSlotsAsImportWritesIt) {
    Bytes source = blank_card();
    // The slots are deliberately scattered and out of order, so a packed card that simply kept the
    // source positions would fail the checks below.
    write_save(source, named_save("TWO", {4, 2}));
    write_save(source, named_save("ONE", {9}));
    const SaveCopy two = copy_save(source, std::vector<std::size_t>{4, 2});
    const SaveCopy one = copy_save(source, std::vector<std::size_t>{9});
    EXPECT_EQ(two.name(), "BASLUS-00001TWO");
    const std::vector<const SaveCopy*> saves{&two, &one};
    auto card = card_of(saves);
    ASSERT_TRUE(card) << card.error().message();
    // TWO comes first and takes slots 0 and 1, which leaves slot 2 as the first slot of ONE.
    EXPECT_EQ(card->first_slots, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(card->blocks, 3U);

    // The same bytes as importing each save into a formatted card by its slot.
    auto first = import_slot(formatted_card(), source, 4, false, std::nullopt);
    ASSERT_TRUE(first);
    // The second import starts from the image the first one returned, so both saves end up on one
    // card before the images are compared.
    auto second = import_slot(first->image, source, 9, false, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(card->image, second->image);

    // Eight copies of a two-block save need 16 blocks, one more than a card holds. The repeated
    // name plays no part, as card_of checks only the total.
    const std::vector<const SaveCopy*> too_many(8, &two);
    auto refused = card_of(too_many);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "8 save(s) of 16 block(s) do not fit on one card of 15 blocks");
}

TEST(ExpandName, ReplacesTheFieldsAndRefusesWhatNamesNoOneFile) {
    const NameFields fields{"SLUS-00892", "Quest", "America"};
    // The last row shows that a closing brace on its own is ordinary text; only an opening one
    // starts a field.
    const std::vector<std::pair<std::string, std::string>> good{
        {"{code}_1.mcd", "SLUS-00892_1.mcd"},
        {"{title} ({region}).gme", "Quest (America).gme"},
        {"{code}{code}", "SLUS-00892SLUS-00892"},
        {"plain}.mcd", "plain}.mcd"},
    };
    for (const auto& [name_template, name] : good) {
        auto expanded = expand_name(name_template, fields);
        ASSERT_TRUE(expanded) << expanded.error().message();
        EXPECT_EQ(*expanded, name);
    }
    // "{code" is refused because a field must match with its closing brace. The empty template and
    // ".." pass the character loop and are caught by the check on the finished name.
    const std::vector<std::pair<std::string, std::string>> bad{
        {"{serial}.mcd",
         "--name '{serial}.mcd' holds a '{' that begins none of {code}, {title} and {region}"},
        {"{code", "--name '{code' holds a '{' that begins none of {code}, {title} and {region}"},
        {"cards/{code}.mcd",
         "--name 'cards/{code}.mcd' holds '/': it names a file in the directory written into"},
        {"a\\b", "--name 'a\\b' holds '\\': it names a file in the directory written into"},
        {"", "--name '' gives the file name '', which names no file"},
        {"..", "--name '..' gives the file name '..', which names no file"},
    };
    for (const auto& [name_template, message] : bad) {
        auto expanded = expand_name(name_template, fields);
        // Stops the test here on an unexpected success, since the next line reads the error.
        ASSERT_FALSE(expanded) << name_template;
        EXPECT_EQ(expanded.error().message(), message);
    }
}

TEST(TitleForFileName, FoldsFullWidthAsciiThenMakesItSafe) {
    // Four full-width letters of three bytes each, U+FF34, U+FF25, U+FF33 and U+FF34, fold to four
    // ASCII letters.
    EXPECT_EQ(title_for_file_name("\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xB3\xEF\xBC\xB4"), "TEST");
    // The ideographic space becomes a plain one; the colon is ASCII, passes through the folding
    // and is replaced by safe_file_name.
    EXPECT_EQ(title_for_file_name("Quest\xE3\x80\x80: Part 1"), "Quest _ Part 1");
    // One "_" stands for each character, not each byte: the first two take three bytes each and
    // the accented letters two.
    EXPECT_EQ(title_for_file_name("\xE3\x81\x82\xE3\x81\x84 \xC3\x89t\xC3\xA9"), "__ _t_");
    // Each of the two invalid bytes yields its own "_".
    EXPECT_EQ(title_for_file_name("bad \xFF\xFE byte"), "bad __ byte");
    EXPECT_EQ(title_for_file_name(""), "_");
    EXPECT_EQ(title_for_file_name("a/b."), "a_b_");
}

TEST(PlanImportAll, TakenNamesExistAndTheRestFitInOrder) {
    const std::vector<std::string> on_card{"BASLUS-00001A", "BASLUS-00001GONE"};
    const std::vector<Incoming> saves{{"BASLUS-00001A", 1}, {"BASLUS-00001B", 3},
                                      {"BASLUS-00001C", 2}, {"BASLUS-00001B", 1},
                                      {"BASLUS-00001D", 1}, {"BASLUS-00001GONE", 1}};
    // With 4 slots free, B takes 3 and leaves 1, so C with 2 does not fit, yet D with 1 still
    // does. The second B and the names already on the card use no slots.
    EXPECT_EQ(plan_import_all(saves, on_card, 4),
              (std::vector<Fate>{Fate::Exists, Fate::Imported, Fate::DoesNotFit, Fate::Exists,
                                 Fate::Imported, Fate::Exists}));
    // On an empty card with 15 slots only the repeated B is held back, which shows that duplicates
    // within the source count on their own.
    EXPECT_EQ(plan_import_all(saves, {}, 15),
              (std::vector<Fate>{Fate::Imported, Fate::Imported, Fate::Imported, Fate::Exists,
                                 Fate::Imported, Fate::Imported}));
}

}  // namespace
}  // namespace quorvix::ps1
