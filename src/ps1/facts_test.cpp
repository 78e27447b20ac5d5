#include "ps1/facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ps1/icon.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

TEST(CardFacts, AddsChainFieldsTitleAndIconToEachRow) {
    Bytes card = blank_card();
    SaveSpec quest = named_save("QUEST", {4, 1, 9});
    quest.title = title_bytes("Quest");
    write_save(card, quest);
    SaveSpec untitled = named_save("BLANK", {6}, true);
    untitled.region = "BX";
    write_save(card, untitled);
    // The untitled save's block: no title, and an icon flag the console does not know.
    card[block_offset(6) + kIconFlagOffset] = 0x14;
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(block_offset(6) + kTitleOffset),
                kTitleSize, 0);
    card[block_offset(4) + kIconFlagOffset] = 0x13;

    Result<CardFacts> facts = card_facts(card);
    ASSERT_TRUE(facts.has_value()) << facts.error().report();
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(facts->free_slots, summary->free_slots);
    EXPECT_EQ(facts->warnings, summary->warnings);
    ASSERT_EQ(facts->saves.size(), 2u);

    const SaveFacts& first = facts->saves[0];
    EXPECT_EQ(first.info, summary->saves[0]);
    EXPECT_EQ(first.chain, (std::vector<std::size_t>{4, 1, 9}));
    EXPECT_EQ(first.region_code, "BA");
    EXPECT_EQ(first.product_code, "SLUS-00001");
    EXPECT_EQ(first.identifier, "QUEST");
    EXPECT_EQ(first.title, "Quest");
    EXPECT_EQ(first.icon_frames, 3u);

    const SaveFacts& second = facts->saves[1];
    EXPECT_EQ(second.info, summary->saves[1]);
    EXPECT_EQ(second.info.title, "BXSLUS-00001BLANK");  // the table's stand-in
    EXPECT_EQ(second.title, std::nullopt);
    EXPECT_EQ(second.region_code, "BX");
    EXPECT_EQ(second.icon_frames, 0u);
}

// An active save whose chain disagrees with its size field is warned of; a
// deleted one's chain is not judged.
TEST(CardFacts, WarnsOfAChainThatDisagreesWithItsSizeField) {
    Bytes card = blank_card();
    write_save(card, named_save("GOOD0001", {0, 1}));
    write_save(card, named_save("FOUR0001", {11, 12, 13, 14}));
    set_frame(card, 12, 0x52, 0x0A);  // into free slot 11
    write_save(card, named_save("GONE0001", {4, 5}, true));
    set_frame(card, 5, 0xA3, 7);
    card[frame_offset(4) + kSizeOffset + 1] = 0x60;  // 24576
    fix_checksum(card, 4);

    Result<CardFacts> facts = card_facts(card);
    ASSERT_TRUE(facts.has_value()) << facts.error().report();
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary.has_value());
    std::vector<std::string> expected = summary->warnings;
    expected.emplace_back(
        "save BASLUS-00001FOUR0001 has 2 block(s) in its chain but its size field says 32768; "
        "run check");
    EXPECT_EQ(facts->warnings, expected);
    ASSERT_EQ(facts->saves.size(), 3u);
    EXPECT_EQ(facts->saves[0].size_field, 16384u);
    EXPECT_TRUE(facts->saves[0].size_field_agrees());
    EXPECT_EQ(facts->saves[1].size_field, 24576u);
    EXPECT_FALSE(facts->saves[1].size_field_agrees());
    EXPECT_EQ(facts->saves[2].size_field, 32768u);
    EXPECT_FALSE(facts->saves[2].size_field_agrees());
}

TEST(CardFacts, RefusesWhatParseRawRefuses) {
    Bytes card = blank_card();
    card[1] = 'D';
    Result<CardFacts> facts = card_facts(card);
    ASSERT_FALSE(facts.has_value());
    EXPECT_EQ(facts.error().message(), "not a raw PS1 card image: missing MC signature");
}

}  // namespace
}  // namespace quorvix::ps1
