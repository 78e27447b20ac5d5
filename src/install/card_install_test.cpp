#include "install/card_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "os.h"
#include "testing/faulty_env.h"
#include "testing/temp_dir.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using quorvix::testing::Op;

Bytes card_bytes(std::uint8_t fill) {
    Bytes card(ps1::kCardSize, 0);
    card[0] = 'M';
    card[1] = 'C';
    for (std::size_t i = 0; i < ps1::kSlotCount; ++i) {
        std::size_t base = ps1::frame_offset(i);
        card[base] = 0xA0;  // free
        card[base + ps1::kLinkOffset] = ps1::kNoLink;
        card[base + ps1::kLinkHighOffset] = ps1::kNoLink;
        std::uint8_t sum = 0;
        for (std::size_t k = 0; k < ps1::kChecksumOffset; ++k) sum ^= card[base + k];
        card[base + ps1::kChecksumOffset] = sum;
    }
    card[ps1::block_offset(14) + 100] = fill;  // unused data: tells two cards apart
    return card;
}

class CardInstallTest : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path at(const std::string& name) const { return dir_ / name; }

    static void put(const fs::path& p, const Bytes& content) { test::write_file(p, content); }

    static Bytes get(const fs::path& p) { return test::read_file(p); }

    // Every name in the directory, sorted.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    quorvix::testing::FaultyEnv env_;
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

TEST_F(CardInstallTest, OverwriteBacksUpTheOldCardFirst) {
    const fs::path card = at("Game (USA).srm");
    put(card, card_bytes(1));
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_TRUE(backup) << backup.error().report();
    EXPECT_EQ(*backup, at("Game (USA).srm.quorvix-bak"));
    EXPECT_EQ(get(card), card_bytes(2));
    EXPECT_EQ(get(*backup), card_bytes(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm", "Game (USA).srm.quorvix-bak"}));
}

TEST_F(CardInstallTest, FailedBackupStopsTheOverwrite) {
    const fs::path card = at("Game (USA).srm");
    put(card, card_bytes(1));
    env_.fail_next(Op::Write, ENOSPC);
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().message(),
              "backing up " + card.string() + " to " + card.string() + ".quorvix-bak");
    EXPECT_EQ(get(card), card_bytes(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm"}));
}

// A backup holds the old bytes exactly, so a file longer than any card file,
// which is read only in part, is not backed up, and so not overwritten.
TEST_F(CardInstallTest, FileLargerThanAnyCardIsNeitherBackedUpNorOverwritten) {
    const fs::path card = at("Game (USA).srm");
    put(card, card_bytes(1));
    for (std::uintmax_t size : {std::uintmax_t{134977}, std::uintmax_t{4} << 30}) {
        SCOPED_TRACE(size);
        fs::resize_file(card, size);
        auto backup = overwrite_with_backup(card, card_bytes(2), env_);
        ASSERT_FALSE(backup);
        EXPECT_EQ(backup.error().lines(),
                  (Lines{"reading " + card.string() + " for backup",
                         std::to_string(size) +
                             " bytes, larger than any memory-card file; not backing it up"}));
        EXPECT_EQ(fs::file_size(card), size);
        EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm"}));
    }

    // A file as long as the longest card file is backed up whole.
    fs::resize_file(card, 134976);
    const Bytes old = get(card);
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_TRUE(backup) << backup.error().report();
    EXPECT_EQ(get(*backup), old);
}

TEST_F(CardInstallTest, FailedReplaceKeepsTheCardAndTheBackup) {
    const fs::path card = at("Game (USA).srm");
    put(card, card_bytes(1));
    ASSERT_EQ(::chmod(card.c_str(), 0444), 0);  // no write bit: never replaced
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().lines(),
              (Lines{"writing " + card.string(),
                     "failed to persist temporary file: Permission denied", "Permission denied"}));
    EXPECT_EQ(get(card), card_bytes(1));
    EXPECT_EQ(get(at("Game (USA).srm.quorvix-bak")), card_bytes(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm", "Game (USA).srm.quorvix-bak"}));
}

// A card behind a symbolic link: the backup beside the link holds what the
// linked file held, the file gets the new content and the link stays.
TEST_F(CardInstallTest, OverwriteThroughALink) {
    fs::create_directory(at("real"));
    put(at("real/game.srm"), card_bytes(1));
    const fs::path card = at("Game (USA).srm");
    fs::create_symlink("real/game.srm", card);
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_TRUE(backup) << backup.error().report();
    EXPECT_TRUE(fs::is_symlink(card));
    EXPECT_EQ(get(at("real/game.srm")), card_bytes(2));
    EXPECT_FALSE(fs::is_symlink(*backup));
    EXPECT_EQ(get(*backup), card_bytes(1));
    EXPECT_EQ(names(),
              (std::vector<std::string>{"Game (USA).srm", "Game (USA).srm.quorvix-bak", "real"}));
}

// The card is compared with what was backed up, just before it is replaced.
TEST_F(CardInstallTest, CardChangedAfterItsBackupIsNotReplaced) {
    const fs::path card = at("Game (USA).srm");
    put(card, card_bytes(1));
    // The second temporary file flushed is the card's: change the card while
    // it is written.
    env_.run_before(Op::Sync,
                    [&] { env_.run_before(Op::Sync, [&] { put(card, card_bytes(7)); }); });
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().lines(),
              (Lines{card.string() +
                     " was changed by another program while this command ran; nothing changed"}));
    EXPECT_EQ(get(card), card_bytes(7));
    EXPECT_EQ(get(at("Game (USA).srm.quorvix-bak")), card_bytes(1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm", "Game (USA).srm.quorvix-bak"}));
}

TEST_F(CardInstallTest, NewCardIsCreated) {
    const fs::path target = at("Game (USA).srm");
    auto created = create_new_card(target, card_bytes(3), env_);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->verified);
    EXPECT_EQ(get(target), card_bytes(3));
    EXPECT_EQ(names(), (std::vector<std::string>{"Game (USA).srm"}));
}

TEST_F(CardInstallTest, NewCardNeverReplacesAnything) {
    const fs::path target = at("Game (USA).srm");
    put(target, card_bytes(1));
    auto created = create_new_card(target, card_bytes(3), env_);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().lines(), (Lines{"output already exists: " + target.string()}));
    EXPECT_EQ(get(target), card_bytes(1));
}

TEST_F(CardInstallTest, RefusedFinalRenameLeavesNoFileBehind) {
    // A card that appears between the checks and the rename makes the rename
    // fail (or the link that names a temporary file made without a name).
    const fs::path target = at("Game (USA).srm");
    env_.fail_next(Op::RenameNoReplace, EEXIST);
    env_.fail_next(Op::LinkUnnamed, EEXIST);
    auto created = create_new_card(target, card_bytes(3), env_);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().lines(), (Lines{"output already exists: " + target.string()}));
    EXPECT_TRUE(names().empty());
}

// What was written is read back before success is reported: a card spoiled
// just after its rename (here, before the directory flush that follows it)
// fails the command with the verification error.
TEST_F(CardInstallTest, WrittenCardIsReadBackAndParsed) {
    Bytes broken = card_bytes(1);
    broken[0] = 'X';
    const fs::path card = at("Game (USA).srm");
    const Lines spoiled{"verifying " + card.string(),
                        "not a raw PS1 card image: missing MC signature"};

    // Over an existing card, the second directory flush is the card's own
    // (the first is its backup's).
    put(card, card_bytes(1));
    env_.run_before(Op::SyncDirectory,
                    [&] { env_.run_before(Op::SyncDirectory, [&] { put(card, broken); }); });
    auto backup = overwrite_with_backup(card, card_bytes(2), env_);
    ASSERT_FALSE(backup);
    EXPECT_EQ(backup.error().lines(), spoiled);

    fs::remove(card);
    env_.run_before(Op::SyncDirectory, [&] { put(card, broken); });
    auto created = create_new_card(card, card_bytes(2), env_);
    ASSERT_TRUE(created);
    ASSERT_FALSE(created->verified);
    EXPECT_EQ(created->verified.error().lines(), spoiled);
}

TEST_F(CardInstallTest, VerificationParsesWhatWasWritten) {
    Bytes broken = card_bytes(1);
    broken[0] = 'X';
    put(at("broken.srm"), broken);
    put(at("good.srm"), card_bytes(1));

    EXPECT_TRUE(verify_written_card(at("good.srm")));
    auto bad = verify_written_card(at("broken.srm"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().lines(), (Lines{"verifying " + at("broken.srm").string(),
                                          "not a raw PS1 card image: missing MC signature"}));
    // A card replaced by something far larger is refused with its real size.
    put(at("huge.srm"), card_bytes(1));
    fs::resize_file(at("huge.srm"), std::uintmax_t{4} << 30);
    auto huge = verify_written_card(at("huge.srm"));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().lines(),
              (Lines{"verifying " + at("huge.srm").string(),
                     "not a raw PS1 card image: expected 131072 bytes, found 4294967296"}));
    auto missing = verify_written_card(at("gone.srm"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().lines(),
              (Lines{"reading " + at("gone.srm").string(), "No such file or directory"}));
}

}  // namespace
}  // namespace quorvix::install
