/*
 * Builds the sample cards and checks them through the card parser, so a change to either the
 * builder or the parser that alters a save shows up here. The fixed cards are compared save by
 * save with literal rows, by way of one shared helper. The random and full cards are checked by
 * rules that must hold for whatever the seed produced: no warnings, slots that add up, and the
 * expected mix of sizes. Tests share no state, as each builds its own cards.
 */
#include "testing/samples.h"

#include <gtest/gtest.h>

#include <set>

#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::samples {
namespace {

// What one save must parse to. `slot` counts from 1, as the comments in samples.h do, and for a
// save of several blocks it is the slot of the first.
struct Row {
    std::size_t slot;
    const char* name;
    const char* title;
    const char* region;
    std::size_t blocks;
    bool deleted;
};

// Rows must stand in the order the parser lists the saves, since they are matched by index. The
// ASSERT on the size keeps the loop from indexing past the shorter list; it leaves only this
// helper, so a calling test would go on with its next statement.
void expect_saves(const ps1::CardSummary& summary, const std::vector<Row>& rows) {
    ASSERT_EQ(summary.saves.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const ps1::SlotInfo& save = summary.saves[i];
        // slot_index counts from 0: a save with index 4 matches a row with slot 5.
        EXPECT_EQ(save.slot_index + 1, rows[i].slot);
        EXPECT_EQ(save.name, rows[i].name);
        EXPECT_EQ(save.title, rows[i].title);
        EXPECT_EQ(save.region, rows[i].region);
        EXPECT_EQ(save.blocks, rows[i].blocks);
        EXPECT_EQ(save.deleted, rows[i].deleted);
    }
}

TEST(Samples, QuestCardHoldsWhatItPromises) {
    Result<ps1::CardSummary> summary = ps1::parse_raw(quest_card());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_TRUE(summary->warnings.empty());
    // The rows below take 1 + 3 + 1 + 2 + 1 = 8 of the 15 slots, which leaves 7. The deleted
    // save's block counts as taken.
    EXPECT_EQ(summary->free_slots, 7u);
    expect_saves(*summary,
                 {
                     {1, "BASLUS-97101QUEST001", "Sample Quest - Chapter 1", "America", 1, false},
                     {2, "BASLUS-97101ATLAS000", "Sample Quest World Atlas", "America", 3, false},
                     {5, "BASLUS-97101QUEST002", "Sample Quest - Chapter 2", "America", 1, true},
                     {6, "BISLPS-97102QUESTJP1", "サンプルクエスト　ｾｰﾌﾞﾃﾞｰﾀ１", "Japan", 2, false},
                     {7, "BESLES-97103QUESTEU1", "Sample Quest ✦ Épilogue", "Europe", 1, false},
                 });
}

TEST(Samples, RacerCardHoldsWhatItPromises) {
    Result<ps1::CardSummary> summary = ps1::parse_raw(racer_card());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_TRUE(summary->warnings.empty());
    // 15 slots less 1 + 2 blocks.
    EXPECT_EQ(summary->free_slots, 12u);
    expect_saves(*summary,
                 {
                     {1, "BASLUS-97201RACER001", "Sample Racer – Season 1", "America", 1, false},
                     {5, "BASLUS-97201GHOST001", "Sample Racer Ghost Lap", "America", 2, false},
                 });
}

TEST(Samples, DexDriveSampleWrapsTheRawSample) {
    std::vector<SampleFile> files = sample_files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].name, "Sample Quest (USA).srm");
    EXPECT_EQ(files[1].name, "Sample Quest (USA).gme");
    EXPECT_EQ(files[2].name, "Sample Racer (USA)_1.mcd");
    Result<ps1::CardView> loaded = ps1::view_card(files[1].content, files[1].name);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(loaded->warnings.empty());
    // The card inside the DexDrive file must equal the raw sample byte for byte, not merely list
    // the same saves.
    EXPECT_EQ(ps1::copy_of(loaded->card()), files[0].content);
}

TEST(Samples, RandomCardsAreValidAndReproducible) {
    const std::vector<SampleFile> files = random_files(200, 7);
    // One card from the middle of the run stands for the rest: the same seed must repeat it and
    // the next seed must change it.
    EXPECT_EQ(random_files(200, 7)[123].content, files[123].content);
    EXPECT_NE(random_files(200, 8)[123].content, files[123].content);

    std::set<std::size_t> block_counts;
    std::size_t deleted = 0;
    std::size_t dexdrive = 0;
    for (const SampleFile& file : files) {
        SCOPED_TRACE(file.name);
        Result<ps1::CardView> loaded = ps1::view_card(file.content, file.name);
        ASSERT_TRUE(loaded) << loaded.error().message();
        if (file.name.ends_with(".gme")) ++dexdrive;
        // parse_raw gets the card taken out of its container, because some of these files are
        // DexDrive files.
        Result<ps1::CardSummary> summary = ps1::parse_raw(loaded->card());
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_TRUE(summary->warnings.empty());
        std::size_t used = 0;
        for (const ps1::SlotInfo& save : summary->saves) {
            used += save.blocks;
            block_counts.insert(save.blocks);
            deleted += save.deleted ? 1 : 0;
            EXPECT_NE(save.title, save.name);  // the title decoded to text
        }
        // Deleted saves are in `used` too. With saves of 1, 2 and 3 blocks, 6 + 9 free = 15; a
        // block counted twice or lost would break the sum.
        EXPECT_EQ(used + summary->free_slots, ps1::kSlotCount);
    }
    // The mix the benchmark relies on.
    EXPECT_EQ(block_counts, (std::set<std::size_t>{1, 2, 3}));
    // About one file in four of 200 should be a DexDrive file, so near 50; the bounds are wide,
    // and the fixed seed makes the count the same on each run.
    EXPECT_GT(deleted, 0u);
    EXPECT_GT(dexdrive, 20u);
    EXPECT_LT(dexdrive, 100u);
}

// Every slot a one-block save whose title fills its 64 bytes with 32
// fullwidth characters.
TEST(Samples, FullCardsFillEverySlotAndTitle) {
    const std::vector<SampleFile> files = full_files(3, 7);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[2].name, "full_0002.mcd");
    // Cards of one run must differ from each other, not just between seeds.
    EXPECT_NE(files[0].content, files[1].content);
    for (const SampleFile& file : files) {
        SCOPED_TRACE(file.name);
        Result<ps1::CardSummary> summary = ps1::parse_raw(file.content);
        ASSERT_TRUE(summary) << summary.error().message();
        EXPECT_TRUE(summary->warnings.empty());
        EXPECT_EQ(summary->free_slots, 0u);
        ASSERT_EQ(summary->saves.size(), ps1::kSlotCount);
        for (const ps1::SlotInfo& save : summary->saves) {
            EXPECT_EQ(save.blocks, 1u);
            EXPECT_FALSE(save.deleted);
            // 32 characters of three UTF-8 bytes each.
            EXPECT_EQ(save.title.size(), 96u) << save.title;
        }
    }
}

}  // namespace
}  // namespace quorvix::samples
