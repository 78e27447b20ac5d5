/*
 * Runs the repair command against card files written to a temporary directory, then compares the
 * bytes on disk. Two images carry the tests: a damaged card, and the same card in the state repair
 * has to leave it. One test wraps both in each writable container, another checks that an
 * unchanged card gets no backup, and the last that a refused file keeps its bytes.
 */
#include "commands/repair.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os.h"
#include "ps1/card_file.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
namespace {

namespace fs = std::filesystem;

class RepairCommand : public ::testing::Test {
  protected:
    // A card with one save and an orphaned last block in slot 9.
    static Bytes damaged_card() {
        Bytes card = ps1::blank_card();
        ps1::write_save(card, ps1::named_save("SAVE0001", {0}));
        // Directory entry 8, counted from zero, is slot 9. No save's chain leads to it, since the
        // only save sits in block 0.
        ps1::set_frame(card, 8, 0x53, ps1::kNoLink);
        return card;
    }

    static Bytes mended_card() {
        Bytes card = damaged_card();
        // Built from the damaged card, so the two differ in this one directory entry and a byte
        // comparison also catches any stray change.
        ps1::set_frame(card, 8, 0xA0, ps1::kNoLink);
        return card;
    }

    Result<Verdict> repair(const fs::path& card) {
        // The true is `yes`, so the run never waits for an answer.
        return run(Repair{os::path_string(card), true});
    }

    test::TempDir temp_;
};

// The old file goes to its backup, the mended one takes its place, in the
// file's own container.
TEST_F(RepairCommand, BacksUpAndReplacesInTheSameContainer) {
    struct Case {
        std::string name;
        Bytes damaged;
        Bytes mended;
    };
    std::vector<Case> cases;
    // Taking the formats from the writers' own list means a newly added container is tested
    // without touching this file.
    for (const ps1::CardFileFormat* writer : ps1::card_writers()) {
        cases.push_back({"card." + std::string(writer->written_as),
                         *writer->write_card(damaged_card()), *writer->write_card(mended_card())});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = temp_ / c.name;
        test::write_file(card, c.damaged);
        Result<Verdict> verdict = repair(card);
        ASSERT_TRUE(verdict) << verdict.error().report();
        EXPECT_EQ(*verdict, Verdict::Clean);
        EXPECT_TRUE(test::read_file(card) == c.mended);
        EXPECT_TRUE(test::read_file(temp_ / (c.name + ".quorvix-bak")) == c.damaged);
    }
}

// Nothing to mend: no write, no backup. A problem left alone is the verdict.
TEST_F(RepairCommand, WritesNothingWithoutAMend) {
    Bytes looped = ps1::blank_card();
    ps1::write_save(looped, ps1::named_save("LOOP0001", {0, 1}));
    // The save's chain runs from block 0 to block 1; pointing block 1 back at block 0 closes a
    // loop.
    ps1::set_frame(looped, 1, 0x52, 0);
    const struct {
        const char* name;
        Bytes content;
        Verdict verdict;
    } cases[] = {
        {"sound.srm", mended_card(), Verdict::Clean},
        {"looped.srm", looped, Verdict::Problems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = temp_ / c.name;
        test::write_file(card, c.content);
        Result<Verdict> verdict = repair(card);
        ASSERT_TRUE(verdict) << verdict.error().report();
        EXPECT_EQ(*verdict, c.verdict);
        EXPECT_TRUE(test::read_file(card) == c.content);
        EXPECT_FALSE(fs::exists(temp_ / (std::string(c.name) + ".quorvix-bak")));
    }
}

TEST_F(RepairCommand, RefusesFilesItDoesNotWrite) {
    const fs::path card = temp_ / "card.psx";
    // A container that is recognised but not among those repair writes, around a card that does
    // have something to mend.
    const Bytes psx = ps1::make_psx_card(damaged_card());
    test::write_file(card, psx);
    Result<Verdict> verdict = repair(card);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error().message(),
              "repair target must be a raw .srm/.mcd memory-card image or a DexDrive .gme, VGS, "
              "VMP or MCX card; refusing to modify '" +
                  os::path_string(card) + "'");
    EXPECT_TRUE(test::read_file(card) == psx);
}

}  // namespace
}  // namespace quorvix::commands
