/*
 * Builds cards in memory with the builder's helpers, alters chosen frames or bytes, and compares
 * what parse_raw reports with values worked out by hand. The tests cover whole save rows, names
 * and titles, broken chains, and the warnings with their order. Builder calls and slot_index count
 * slots from 0 while warning texts count from 1, so frame 6 is reported as slot 7. Free counts
 * start from the 15 slots of a blank card.
 */
#include "ps1/facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ps1/icon.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// Corruption helpers: change one byte of the image.
void set_byte(Bytes& card, std::size_t offset, std::uint8_t value) { card[offset] = value; }

// Inverting all eight bits changes the byte whatever it held, so the caller need not know its old
// value.
void flip_byte(Bytes& card, std::size_t offset) {
    card[offset] = static_cast<std::uint8_t>(card[offset] ^ 0xFF);
}

TEST(ParseRaw, TellsEachSavesChainFieldsTitleAndIcon) {
    Bytes card = blank_card();
    // The chain is deliberately out of numeric order: links must come back as 4, 1, 9, not sorted.
    // The save's row is placed by its first slot, 4, and so comes before the one in slot 6.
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
    // The known flag 0x13 gives three icon pictures, against none for the unknown 0x14 in the
    // other block.
    card[block_offset(4) + kIconFlagOffset] = 0x13;

    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary.has_value()) << summary.error().report();
    EXPECT_TRUE(summary->size_warnings.empty());
    ASSERT_EQ(summary->saves.size(), 2u);

    const SlotInfo& first = summary->saves[0];
    EXPECT_TRUE(std::ranges::equal(first.chain(), std::vector<std::uint8_t>{4, 1, 9}));
    EXPECT_EQ(first.region_code(), "BA");
    EXPECT_EQ(first.product_code(), "SLUS-00001");
    EXPECT_EQ(first.identifier(), "QUEST");
    EXPECT_EQ(first.own_title(), "Quest");
    EXPECT_EQ(first.icon_frames, 3u);

    const SlotInfo& second = summary->saves[1];
    EXPECT_EQ(second.title, "BXSLUS-00001BLANK");  // the table's stand-in
    EXPECT_EQ(second.own_title(), std::nullopt);
    EXPECT_EQ(second.region_code(), "BX");
    EXPECT_EQ(second.identifier(), "BLANK");
    EXPECT_EQ(second.icon_frames, 0u);
}

// A title that reads as the save's name is still its own title.
TEST(ParseRaw, ATitleThatReadsAsTheNameIsTheSavesOwn) {
    SaveSpec save = save_in({0}, "SAME");
    // Title and name are equal here, so comparing the two strings could not tell a real title from
    // the fallback. own_title() has to go by `titled`.
    save.title = title_bytes("BASLUS-00001SAME");
    Result<CardSummary> summary = parse_raw(card_with({save}));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->saves.at(0).own_title(), "BASLUS-00001SAME");
}

// An active save whose chain disagrees with its size field is warned of; a
// deleted one's chain is not judged.
TEST(ParseRaw, WarnsOfAChainThatDisagreesWithItsSizeField) {
    Bytes card = blank_card();
    write_save(card, named_save("GOOD0001", {0, 1}));
    write_save(card, named_save("FOUR0001", {11, 12, 13, 14}));
    // The link 0x0A is 0-based index 10, which is slot 11 counted from 1. The chain now stops
    // after frames 11 and 12, two blocks or 16384 bytes, while the first frame's size field still
    // says 32768 for the four blocks written.
    set_frame(card, 12, 0x52, 0x0A);  // into free slot 11
    write_save(card, named_save("GONE0001", {4, 5}, true));
    set_frame(card, 5, 0xA3, 7);
    // The field is little-endian, so its second byte counts in units of 256: 0x60 * 256 = 24576,
    // three blocks' worth, where the save was written with two.
    card[frame_offset(4) + kSizeOffset + 1] = 0x60;  // 24576
    fix_checksum(card, 4);

    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary.has_value()) << summary.error().report();
    EXPECT_EQ(summary->size_warnings,
              std::vector<std::string>{
                  "save BASLUS-00001FOUR0001 has 2 block(s) in its chain but its size field says "
                  "32768; run check"});
    ASSERT_EQ(summary->saves.size(), 3u);
    // Rows follow the first slots 0, 4 and 11, not the order of writing, so saves[1] is the
    // deleted GONE0001 and saves[2] is FOUR0001. The deleted save's field disagrees as well, yet
    // it added nothing to size_warnings.
    EXPECT_EQ(summary->saves[0].size_field, 16384u);
    EXPECT_TRUE(summary->saves[0].size_field_agrees());
    EXPECT_EQ(summary->saves[1].size_field, 24576u);
    EXPECT_FALSE(summary->saves[1].size_field_agrees());
    EXPECT_EQ(summary->saves[2].size_field, 32768u);
    EXPECT_FALSE(summary->saves[2].size_field_agrees());
}

TEST(ParseRaw, RefusesACardWithoutTheSignature) {
    Bytes card = blank_card();
    // Changes just the second letter of the signature, so a check of the first byte alone would
    // let this card through.
    card[1] = 'D';
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_FALSE(summary.has_value());
    EXPECT_EQ(summary.error().message(), "not a raw PS1 card image: missing MC signature");
}

TEST(ParseRaw, OneBlockSaveIgnoresTheSizeField) {
    Bytes card = card_with({save_in({0})});
    // Fills the four bytes of the field to give 0x77777777, far more than a card holds. Block
    // count and size must still come from the chain, one block of 8192 bytes.
    for (std::size_t b = 0; b < 4; ++b) set_byte(card, frame_offset(0) + kSizeOffset + b, 0x77);
    fix_checksum(card, 0);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->saves.size(), 1u);
    const SlotInfo& info = summary->saves[0];
    EXPECT_EQ(info.blocks, 1u);
    EXPECT_EQ(info.size, 8192u);
    EXPECT_EQ(info.slot_index, 0u);
    EXPECT_FALSE(info.deleted);
    EXPECT_EQ(summary->free_slots, 14u);
}

TEST(ParseRaw, SaveTableRows) {
    // The saves are passed with first slots 5, 1 and 10, but the expected rows below stand in slot
    // order 1, 5, 10.
    SaveSpec first = save_in({5, 6, 8}, "FIRST");
    first.title = title_bytes("ABC");
    SaveSpec deleted = save_in({1, 2}, "GONE");
    deleted.region = "BI";
    deleted.product_code = "SLPS-01234";
    deleted.deleted = true;
    SaveSpec untitled = save_in({10}, "NOTITLE");
    untitled.region = "BE";
    Bytes card = card_with({first, deleted, untitled});

    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    // The last figure: the title's width in columns, as the table shows it.
    std::vector<SlotInfo> expected = {
        {"BISLPS-01234GONE", "Japan", "BISLPS-01234GONE", 1, 2, 16384, true, 16},
        {"BASLUS-00001FIRST", "America", "ABC", 5, 3, 24576, false, 3},
        {"BESLUS-00001NOTITLE", "Europe", "BESLUS-00001NOTITLE", 10, 1, 8192, false, 19},
    };
    // Beyond the table's row: the title of its own, the chain, the name's
    // fields and the size field as the builder writes them.
    expected[1].titled = true;
    // Equality compares the whole `links` array, so the entries past the end of a chain have to be
    // zero in the summary too.
    expected[0].links = {1, 2};
    expected[1].links = {5, 6, 8};
    expected[2].links = {10};
    for (SlotInfo& row : expected) {
        row.region_width = 2;
        row.product_width = 10;
        // The chains are intact, so the stored size equals blocks * 8192 and no row disagrees with
        // its field.
        row.size_field = static_cast<std::uint32_t>(row.size);
        row.icon_frames = 1;
    }
    // The braced rows above fill SlotInfo by position, from `name` to `title_columns`. A field
    // added among those eight shifts the values, so new ones belong after them or the rows must
    // change too.
    EXPECT_EQ(summary->saves, expected);
    // A deleted save keeps its slots: 15 - 3 - 2 - 1.
    EXPECT_EQ(summary->free_slots, 9u);
    EXPECT_TRUE(summary->warnings.empty());
}

TEST(ParseRaw, RegionNames) {
    // Prefixes without a name of their own come back unchanged, including the empty and the
    // one-letter one. "ba" shows that the match is case-sensitive.
    const std::pair<std::string, std::string> cases[] = {
        {"BA", "America"}, {"BE", "Europe"}, {"BI", "Japan"}, {"BX", "BX"},
        {"", ""},          {"B", "B"},       {"ba", "ba"},
    };
    for (const auto& [prefix, region] : cases) {
        SCOPED_TRACE(prefix);
        SaveSpec save = save_in({0});
        save.region = prefix;
        Result<CardSummary> summary = parse_raw(card_with({save}));
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->saves.at(0).region, region);
        // The name joins its fields with no separator or padding: an empty prefix leaves
        // "SLUS-00001SAVE0001".
        EXPECT_EQ(summary->saves.at(0).name, prefix + "SLUS-00001SAVE0001");
    }
}

TEST(ParseRaw, FirstLinkingToFreeFrameStaysOneBlock) {
    Bytes card = blank_card();
    // Frame 1 is still free, so the chain ends at its first block. The slot linked to is not taken
    // by the save and counts among the 14 free ones.
    set_frame(card, 0, 0x51, 1);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->saves.at(0).blocks, 1u);
    EXPECT_EQ(summary->free_slots, 14u);
}

TEST(ParseRaw, OrphanedLinkFramesCountAsFree) {
    // Link states of active and of deleted saves alike are orphans when no chain reaches them.
    for (std::uint8_t state :
         {std::uint8_t{0x52}, std::uint8_t{0x53}, std::uint8_t{0xA2}, std::uint8_t{0xA3}}) {
        SCOPED_TRACE(int{state});
        Bytes card = card_with({save_in({0, 1})});
        set_frame(card, 6, state, 0xFF);
        Result<CardSummary> summary = parse_raw(card);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->warnings,
                  std::vector<std::string>{"slot 7: orphaned link treated as free"});
        // The save takes two slots, and the orphan is counted as free: 15 - 2 = 13.
        EXPECT_EQ(summary->free_slots, 13u);
        EXPECT_EQ(summary->saves.size(), 1u);
    }
}

TEST(ParseRaw, UnknownStateIsNeitherFreeNorASave) {
    Bytes card = blank_card();
    // Neither value is a free, link or first state, so both slots drop out of each count: 15 - 2 =
    // 13 free, with no row and no warning.
    set_frame(card, 4, 0x00, 0xFF);
    set_frame(card, 5, 0x77, 0xFF);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->saves.empty());
    EXPECT_TRUE(summary->warnings.empty());
    EXPECT_EQ(summary->free_slots, 13u);
}

TEST(ParseRaw, CyclicChainIsSixteenBlocks) {
    Bytes card = blank_card();
    // Frames 1 and 2 link to each other, so the chain runs 0, 1, 2, 1, 2 and so on without an end,
    // and the reader stops it at 16 entries.
    set_frame(card, 0, 0x51, 1);
    set_frame(card, 1, 0x52, 2);
    set_frame(card, 2, 0x52, 1);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->saves.at(0).blocks, 16u);
    EXPECT_EQ(summary->saves.at(0).size, 16u * 8192u);
    EXPECT_TRUE(summary->warnings.empty());
    // The 16 entries visit three different slots, which leaves 15 - 3 = 12 free. Frames 1 and 2
    // are both marked as linked, so neither is an orphan.
    EXPECT_EQ(summary->free_slots, 12u);
}

TEST(ParseRaw, ChecksumWarningsComeBeforeOrphanWarnings) {
    Bytes card = blank_card();
    set_frame(card, 1, 0x53, 0xFF);   // orphan, slot 2
    set_frame(card, 9, 0xA2, 0xFF);   // orphan, slot 10
    // Byte 100 is clear of the state and the link, so the flip spoils the checksum without
    // changing how the frame is read: frame 9 stays an orphan and is warned of twice.
    flip_byte(card, frame_offset(2) + 100);  // checksum, slot 3
    flip_byte(card, frame_offset(9) + 100);  // checksum, slot 10
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    // Warnings are grouped by kind and then by slot, which is why slot 2 comes after slot 10.
    EXPECT_EQ(summary->warnings, (std::vector<std::string>{
                                     "slot 3: directory checksum mismatch",
                                     "slot 10: directory checksum mismatch",
                                     "slot 2: orphaned link treated as free",
                                     "slot 10: orphaned link treated as free",
                                 }));
}

TEST(ParseRaw, TitleFallsBackToNameWhenEmpty) {
    SaveSpec blank = save_in({0}, "BLANK");
    SaveSpec named = save_in({2}, "NAMED");
    named.title = title_bytes("Hello");
    Result<CardSummary> summary = parse_raw(card_with({blank, named}));
    ASSERT_TRUE(summary);
    // Slots 0 and 2 are used, but the rows have no gap for slot 1: the second save is saves[1].
    ASSERT_EQ(summary->saves.size(), 2u);
    EXPECT_EQ(summary->saves[0].title, "BASLUS-00001BLANK");
    EXPECT_EQ(summary->saves[1].title, "Hello");
}

TEST(ParseRaw, ControlCharactersInNamesBecomeSpaces) {
    // The literal is split because a hex escape takes in all the hex digits that follow: "\x01B"
    // would be the single character 0x1B.
    Bytes card = card_with({save_in({0},
                                    "A\x01"
                                    "B")});
    EXPECT_EQ(parse_raw(card)->saves.at(0).name, "BASLUS-00001A B");
}

}  // namespace
}  // namespace quorvix::ps1
