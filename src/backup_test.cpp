/*
 * Checks how backup paths are named and the two ways a backup is made: over an earlier one at a
 * fixed path, or under the first numbered name that is free. The file tests put known bytes in the
 * fixture's directory, make the copy through env_, then compare the files and the error lines with
 * what is expected. A failure or a competing file is set up on env_ just before the call it is
 * meant for, so the order of statements matters. Several tests end by making sure that no
 * temporary file is left behind.
 */
#include "backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os.h"
#include "testing/safe_file_fixture.h"

namespace quorvix {
namespace {

using quorvix::testing::Op;
using test::kNew;
using test::kOld;
using test::Lines;
using test::Temps;

class BackupTest : public test::SafeFileTest {};

// Its tests run once for each Temps value listed below, so the error lines they expect must hold
// for both.
class BackupEitherTemps : public test::EitherTemps {};

INSTANTIATE_TEST_SUITE_P(Temps, BackupEitherTemps, ::testing::Values(Temps::Unnamed, Temps::Named),
                         [](const ::testing::TestParamInfo<Temps>& param) {
                             // The returned text becomes part of the test's name, so it must be
                             // unique and made of characters GoogleTest allows there.
                             return param.param == Temps::Named ? "Named" : "Unnamed";
                         });

// --- backup_path -------------------------------------------------------------

TEST(BackupPath, AppendsTheSuffixToTheWholeFileName) {
    struct Case {
        const char* card;
        const char* backup;
    };
    // The suffix goes after the extension, and a name that already has it gets it again. A path
    // without a file name, such as "saves/" or the empty one, takes the suffix as its file name
    // instead.
    static const Case kCases[] = {
        {"saves/Sample Quest (USA).srm", "saves/Sample Quest (USA).srm.quorvix-bak"},
        {"/s/Sample (USA)_1.mcd", "/s/Sample (USA)_1.mcd.quorvix-bak"},
        {"card", "card.quorvix-bak"},
        {"card.srm.quorvix-bak", "card.srm.quorvix-bak.quorvix-bak"},
        {"saves/", "saves/.quorvix-bak"},
        {"", ".quorvix-bak"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.card);
        // Comparing native() checks the exact spelling, where comparing two paths would go by
        // components and let a doubled separator pass.
        EXPECT_EQ(backup_path(c.card).native(), c.backup);
    }
}

// --- backup_file_atomically -----------------------------------------------------

TEST_F(BackupTest, BackupCopiesAndReplacesAnEarlierBackup) {
    put(at("card.srm"), kNew);
    ASSERT_TRUE(backup_file_atomically(at("card.srm"), at("card.srm.quorvix-bak"), env_));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kNew);

    // The source changes between the two calls, so the second check can only pass if the backup
    // was replaced. The first call finds no entry at the backup path and the second finds a
    // regular file, which covers both replacing rules.
    put(at("card.srm"), kOld);
    ASSERT_TRUE(backup_file_atomically(at("card.srm"), at("card.srm.quorvix-bak"), env_));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kOld);
    EXPECT_EQ(get(at("card.srm")), kOld);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(BackupTest, BackupRefusesNonRegularBackupPathBeforeReadingSource) {
    fs::create_directory(at("dir.bak"));
    // The link leads nowhere, so a check that followed it would find no entry and go on to the
    // source.
    fs::create_symlink("elsewhere", at("link.bak"));
    ::mkfifo(at("fifo.bak").c_str(), 0600);
    for (const char* name : {"dir.bak", "link.bak", "fifo.bak"}) {
        SCOPED_TRACE(name);
        // The source does not exist: reading it would give another error.
        auto r = backup_file_atomically(at("missing.srm"), at(name), env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(),
                  Lines{"backup path exists and is not a regular file: " + at(name).string()});
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_P(BackupEitherTemps, BackupFailureChains) {
    const std::string src = at("card.srm").string();
    const std::string bak = at("card.srm.quorvix-bak").string();
    put(at("card.srm"), kNew);

    // The look at the backup path comes before the source is read, so this failure carries only
    // the "checking" context.
    env_.fail_next(Op::EntryStatus, EACCES);
    auto r = backup_file_atomically(src, bak, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"checking " + bak, "Permission denied"}));

    // The backup path is still free here, which lets the check after it show that a failed read
    // creates nothing.
    r = backup_file_atomically(at("missing.srm"), bak, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"reading " + at("missing.srm").string() + " for backup",
                                        "No such file or directory"}));
    EXPECT_FALSE(fs::exists(bak));

    // From here on an earlier backup exists, so the failures below also test that it survives. It
    // also selects the rule that may replace, whose last step is the plain Op::Rename failed
    // further down.
    put(bak, kOld);
    env_.fail_next(create_op(), EDQUOT);
    r = backup_file_atomically(src, bak, env_);
    ASSERT_FALSE(r);
    // Lines run from the outermost context to the underlying cause.
    EXPECT_EQ(r.error().lines(),
              (Lines{"backing up " + src + " to " + bak, "creating temporary backup file",
                     "Disk quota exceeded at path " + quoted_temp(dir_), "Disk quota exceeded"}));

    // By now the temporary file has been created, so this failure must also remove it, as the last
    // check of the test confirms.
    env_.fail_next(Op::Write, ENOSPC);
    r = backup_file_atomically(src, bak, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().lines(),
        (Lines{"backing up " + src + " to " + bak, "writing temporary output file",
               "No space left on device at path " + quoted_temp(dir_), "No space left on device"}));

    env_.fail_next(Op::Rename, EBUSY);
    r = backup_file_atomically(src, bak, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"backing up " + src + " to " + bak, "writing " + bak,
                                        "failed to persist temporary file: Device or resource busy",
                                        "Device or resource busy"}));

    // After three failed attempts the old backup and the card both hold their own bytes, since new
    // content reaches the backup's name only by the rename.
    EXPECT_EQ(get(bak), kOld);
    EXPECT_EQ(get(src), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

// --- backup_file_to_free_name -----------------------------------------------------

TEST_F(BackupTest, BackupToAFreeNameNeverReplacesAnything) {
    const fs::path first = at("card.srm.quorvix-bak");
    put(at("card.srm"), kNew);
    auto r = backup_file_to_free_name(at("card.srm"), first, env_);
    ASSERT_TRUE(r) << r.error().report();
    // Number 1 is the plain name without a numeral, so the first backup gets the path passed in.
    EXPECT_EQ(r->path, first);
    EXPECT_EQ(r->backup.content, kNew);

    put(at("card.srm"), kOld);
    r = backup_file_to_free_name(at("card.srm"), first, env_);
    ASSERT_TRUE(r) << r.error().report();
    // The plain name is now taken, so the search moves on to number 2, and the checks below show
    // that both copies are kept.
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.2"));
    EXPECT_EQ(get(first), kNew);
    EXPECT_EQ(get(at("card.srm.quorvix-bak.2")), kOld);

    // Whatever stands at a name, a link that leads nowhere too, is passed over.
    fs::create_symlink("nowhere", at("card.srm.quorvix-bak.3"));
    fs::create_directory(at("card.srm.quorvix-bak.4"));
    r = backup_file_to_free_name(at("card.srm"), first, env_);
    ASSERT_TRUE(r) << r.error().report();
    // Numbers 1 and 2 are files, 3 is a link and 4 a directory, so 5 is the first free one.
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.5"));
    EXPECT_EQ(get(at("card.srm.quorvix-bak.5")), kOld);
    // Reading the link itself shows that it is still there and was not replaced by the copy.
    EXPECT_EQ(fs::read_symlink(at("card.srm.quorvix-bak.3")), "nowhere");
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(BackupTest, BackupToAFreeNameKeepsAFileThatAppearsAndTakesTheNext) {
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    const fs::path first = at("card.srm.quorvix-bak");
    put(at("card.srm"), kNew);
    // The other file appears after the name was found free but before the rename that refuses to
    // replace. That rename then reports the name as taken, and the loop goes on to number 2 with
    // the bytes it has already read.
    env_.run_before(noreplace_op(), [&] { put(first, theirs); });
    auto r = backup_file_to_free_name(at("card.srm"), first, env_);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.2"));
    EXPECT_EQ(get(first), theirs);
    EXPECT_EQ(get(at("card.srm.quorvix-bak.2")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(BackupTest, BackupToAFreeNameFailureNamesTheBackup) {
    const std::string src = at("card.srm").string();
    put(at("card.srm"), kNew);
    put(at("card.srm.quorvix-bak"), kOld);
    // The plain name is occupied, so the error has to name the path actually tried, not the one
    // passed in.
    const std::string bak = at("card.srm.quorvix-bak.2").string();
    env_.fail_next(Op::Write, ENOSPC);
    auto r = backup_file_to_free_name(src, at("card.srm.quorvix-bak"), env_);
    // Only a taken name makes the search continue. A failed write ends it at once, without a try
    // at number 3.
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().lines(),
        (Lines{"backing up " + src + " to " + bak, "writing temporary output file",
               "No space left on device at path " + quoted_temp(dir_), "No space left on device"}));
    // The bytes go to a temporary file first, so a failed write leaves nothing under the backup's
    // name.
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kOld);
    EXPECT_TRUE(temps_in(dir_).empty());
}

}  // namespace
}  // namespace quorvix
