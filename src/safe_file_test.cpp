/*
 * Drives the file writers against real files under dir_, while env_ injects failures of single
 * system operations and runs hooks just before them to play another program's part. A typical test
 * arms env_ first, makes one call, then checks the error's exact lines, what stands at the target
 * and whether a temporary file is left. Armed faults are used up in order, so the place where one
 * is armed decides which call it hits. TEST_P bodies run once with unnamed and once with named
 * temporary files, and ask named() where the two differ. The batch tests add the Calls helper,
 * which logs operations and acts at the n-th one. Tests of relative paths change the process's
 * working directory and put it back themselves.
 */
#include "safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "backup.h"
#include "os.h"
#include "testing/safe_file_fixture.h"
#include "testing/temp_dir.h"

namespace quorvix {
namespace {

using quorvix::testing::Op;
using test::EitherTemps;
using test::kFixedTemp;
using test::kNew;
using test::kOld;
using test::kReadBound;
using test::Lines;
using test::SafeFileTest;
using test::Temps;

// Each TEST_P body runs twice, once per value. The lambda gives the suffix of the test's name,
// which GoogleTest requires to be unique and free of blanks, so a new Temps value needs a text of
// its own here: the conditional would call it "Unnamed".
INSTANTIATE_TEST_SUITE_P(Temps, EitherTemps, ::testing::Values(Temps::Unnamed, Temps::Named),
                         [](const ::testing::TestParamInfo<Temps>& param) {
                             return param.param == Temps::Named ? "Named" : "Unnamed";
                         });

// The tests of named temporary files alone.
class NamedTemps : public SafeFileTest {
  protected:
    // Set in the constructor because GoogleTest constructs the fixture before it calls SetUp, so
    // the choice already stands when the base's SetUp and the test body run.
    NamedTemps() { temps_ = Temps::Named; }
};

// --- write_temp_then_persist and replace_file_atomically ---------------------

TEST_P(EitherTemps, CreatesAbsentTargetWithUmaskMode) {
    ::umask(027);
    fs::path target = at("new.srm");
    ASSERT_TRUE(write_temp_then_persist(target, kNew, "creating", Replacing::anything(), {}, env_));
    EXPECT_EQ(get(target), kNew);
    // 0666 less 027 is 0640: the group loses write, and others lose read and write.
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_P(EitherTemps, ReplacedTargetKeepsItsMode) {
    // Only a file no one may write counts as read-only: the owner's bit alone
    // does not decide (0020, 0002).
    for (unsigned mode : {0600u, 0640u, 0604u, 0200u, 0777u, 0020u, 0002u}) {
        SCOPED_TRACE(mode);
        fs::path target = at("card.srm");
        put(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(replace_file_atomically(target, kNew, kOld, kReadBound, env_));
        EXPECT_EQ(get(target), kNew);
        // The rename puts a different file at the name, so the old bits survive only if they are
        // set on the new one. 0777 proves it: creation with 0666 less a umask can never give
        // execute bits.
        EXPECT_EQ(mode_of(target), mode);
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

// A bare name has no directory part to put the temporary file in, so the working directory has to
// stand in for it.
TEST_P(EitherTemps, BareNameIsWrittenInTheWorkingDirectory) {
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto r = write_temp_then_persist("bare.srm", kNew, "creating temporary copy file",
                                     Replacing::nothing(), {}, env_);
    // The working directory belongs to the whole process. It goes back before the first ASSERT,
    // since a failing ASSERT leaves the function at once and the tests after it would run inside
    // dir_.
    fs::current_path(before);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(get(at("bare.srm")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_P(EitherTemps, RelativeDirectoryIsMadeAbsoluteInMessages) {
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto missing = replace_file_atomically("gone/card.srm", kNew, kOld, kReadBound, env_);
    auto bare = write_temp_then_persist("x.srm", kNew, "creating temporary copy file",
                                        Replacing::anything(), {}, env_);
    // Armed only after the plain write of x.srm has gone through, so the fault falls on the next
    // call. That call finds x.srm already there, which Replacing::anything allows.
    env_.fail_next(Op::Write, ENOSPC);
    auto bare_fail = write_temp_then_persist("x.srm", kNew, "creating temporary copy file",
                                             Replacing::anything(), {}, env_);
    fs::current_path(before);

    ASSERT_FALSE(missing);
    // The usual shape of a failure before the move: the step, the system's text with the quoted
    // path, then the system's text alone. The relative "gone" comes out as an absolute path under
    // dir_.
    EXPECT_EQ(missing.error().lines(),
              (Lines{"creating temporary card file",
                     "No such file or directory at path " + quoted_temp(dir_ / "gone"),
                     "No such file or directory"}));
    ASSERT_TRUE(bare);
    ASSERT_FALSE(bare_fail);
    // The directory of a bare name is shown as "." joined to the working directory, and the "." is
    // not folded away. Only the line with the path is compared.
    EXPECT_EQ(bare_fail.error().lines()[1],
              "No space left on device at path " + quoted_temp(dir_ / "."));
}

// A card behind a symbolic link is written through it: the file the link
// leads to is replaced, in that file's own directory, and the link stays. A
// setting file replaces a link at its name instead.
TEST_P(EitherTemps, CardsAreWrittenThroughLinksAndSettingFilesReplaceThem) {
    fs::create_directory(at("real"));
    put(at("real/card.srm"), kOld);
    ASSERT_EQ(::chmod(at("real/card.srm").c_str(), 0640), 0);
    fs::create_symlink("real/card.srm", at("link.srm"));
    // Two hops, chain.srm to link.srm to real/card.srm, so following a single link would replace
    // link.srm and fail the checks below.
    fs::create_symlink("link.srm", at("chain.srm"));

    ASSERT_TRUE(replace_file_atomically(at("chain.srm"), kNew, kOld, kReadBound, env_));
    EXPECT_TRUE(fs::is_symlink(at("chain.srm")));
    EXPECT_TRUE(fs::is_symlink(at("link.srm")));
    EXPECT_EQ(get(at("real/card.srm")), kNew);
    EXPECT_EQ(mode_of(at("real/card.srm")), 0640u);

    env_.fail_next(Op::Write, EIO);
    // The card has held kNew since the first write, so the roles are swapped: kNew is now the
    // content started from and kOld the new one.
    auto r = replace_file_atomically(at("link.srm"), kOld, kNew, kReadBound, env_);
    ASSERT_FALSE(r);
    // The error's path shows where the temporary file was made: beside the file at the end of the
    // link, not beside the link. A rename works only within one file system, and a link may lead
    // to another.
    EXPECT_EQ(r.error().lines()[1],
              "Input/output error at path " + quoted_temp(fs::canonical(at("real"))));
    EXPECT_EQ(get(at("real/card.srm")), kNew);

    put(at("victim"), kOld);
    fs::create_symlink("victim", at("setting"));
    // The opposite rule for settings: the link itself is replaced by a regular file, and the file
    // it led to keeps kOld.
    ASSERT_TRUE(write_setting_file(at("setting"), kNew, env_));
    EXPECT_FALSE(fs::is_symlink(at("setting")));
    EXPECT_EQ(get(at("setting")), kNew);
    EXPECT_EQ(get(at("victim")), kOld);

    EXPECT_TRUE(temps_in(dir_).empty());
    EXPECT_TRUE(temps_in(at("real")).empty());
}

TEST_F(SafeFileTest, OnlyTheNamedHardLinkGetsTheNewContent) {
    put(at("card.srm"), kOld);
    fs::create_hard_link(at("card.srm"), at("other.srm"));
    // A hard link is a second name for the same file. The rename changes what one name leads to
    // and writes nothing into the old file, so other.srm still leads to the old content.
    ASSERT_TRUE(replace_file_atomically(at("card.srm"), kNew, kOld, kReadBound, env_));
    EXPECT_EQ(get(at("card.srm")), kNew);
    EXPECT_EQ(get(at("other.srm")), kOld);
}

TEST_F(SafeFileTest, ReplaceableFilesAreRegularAndTheirOtherHardLinksCounted) {
    put(at("plain"), kOld);
    put(at("shared"), kOld);
    fs::create_hard_link(at("shared"), at("shared2"));
    // The file now has three names. The warning counts the others, so 3 - 1 = 2 is expected,
    // through the symbolic link as well as directly.
    fs::create_hard_link(at("shared"), at("shared3"));
    fs::create_symlink("shared", at("link-to-shared"));
    fs::create_symlink("nowhere", at("dangling"));
    // A link to itself cannot be followed to an end, so its kind stays unknown. That is the
    // "checking" error, while the dangling link, which plainly leads to no file, is "not a regular
    // file".
    fs::create_symlink("loop", at("loop"));
    fs::create_directory(at("dir"));
    fs::create_symlink("dir", at("link-to-dir"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", at("link-to-fifo"));
    const auto refused = [&](const char* name) {
        return Lines{at(name).string() + " is not a regular file; nothing changed"};
    };
    struct Case {
        const char* name;
        Lines lines;  // the warnings, or the error's lines
        bool ok;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"shared",
         {at("shared").string() + " has 2 other hard link(s); they keep the old content"},
         true},
        {"link-to-shared",
         {at("link-to-shared").string() + " has 2 other hard link(s); they keep the old content"},
         true},
        {"dangling", refused("dangling"), false},
        {"dir", refused("dir"), false},
        {"link-to-dir", refused("link-to-dir"), false},
        {"fifo", refused("fifo"), false},
        {"link-to-fifo", refused("link-to-fifo"), false},
        {"loop", {"checking " + at("loop").string(), "Too many levels of symbolic links"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = check_replaceable(at(c.name));
        ASSERT_EQ(r.has_value(), c.ok);
        // An accepted file is compared by its warnings and a refused one by its error's lines;
        // both are lists of strings, so one column of the table serves for either.
        EXPECT_EQ(c.ok ? *r : r.error().lines(), c.lines);
    }
}

// Another program's change between the command's read and its rename is
// never undone: the write fails and leaves that change in place.
TEST_P(EitherTemps, ACardChangedByAnotherProgramIsNotReplaced) {
    // With the length unchanged, a test of the file's size would see nothing; only comparing the
    // bytes themselves finds this change.
    Bytes theirs = kOld;
    theirs[1] ^= 1;  // same length, one bit
    fs::create_directory(at("real"));
    const fs::path card = at("card.srm");
    const fs::path real = at("real/card.srm");
    struct Case {
        const char* what;
        // The path handed to the call, which is also the one the message must name. In the last
        // case it differs from `changed`, the file behind the link.
        fs::path written;  // what is written: the card, or a link to `real`
        fs::path changed;  // what the other program changes
        bool before_the_call;
        bool removes;
    };
    const Case cases[] = {
        {"changed before the call", card, card, true, false},
        {"changed while the temporary file is written", card, card, false, false},
        {"removed meanwhile", card, card, false, true},
        {"changed behind a link", at("link.srm"), real, false, false},
    };
    fs::create_symlink("real/card.srm", at("link.srm"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are put back for each case, since the case before has changed or removed one
        // of them.
        put(card, kOld);
        put(real, kOld);
        auto change = [&] {
            if (c.removes) {
                fs::remove(c.changed);
            } else {
                put(c.changed, theirs);
            }
        };
        if (c.before_the_call) {
            change();
        } else {
            // By the flush the temporary file has been written and the target not yet read again,
            // so the change falls into the gap that the last comparison before the rename has to
            // cover.
            env_.run_before(Op::Sync, change);
        }
        auto r = replace_file_atomically(c.written, kNew, kOld, kReadBound, env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(),
                  Lines{c.written.string() +
                        " was changed by another program while this command ran; nothing changed"});
        // A card that was removed must stay removed: bringing it back with the new content would
        // also undo the other program's change.
        if (c.removes) {
            EXPECT_FALSE(fs::exists(c.changed));
        } else {
            EXPECT_EQ(get(c.changed), theirs);
        }
        EXPECT_TRUE(temps_in(dir_).empty());
        EXPECT_TRUE(temps_in(at("real")).empty());
    }
}

// Every failure of the temporary-file steps: exact chain, target unchanged,
// no temporary file left behind.
TEST_P(EitherTemps, InjectedFaultsLeaveTargetAndDirectoryClean) {
    const std::string target_text = at("card.srm").string();
    const std::string temp = quoted_temp(dir_);
    struct Case {
        Op op;
        int errnum;
        Lines chain;
    };
    // Creating, writing and flushing fail with the temporary file's path in the second line.
    // Setting the mode, looking at the target and renaming fail under "writing" and the target, as
    // a temporary file that could not be persisted. A new step before the rename needs a row here
    // to hold it to the same promise: old content kept, no temporary file left.
    const Case cases[] = {
        {create_op(),
         EACCES,
         {"creating temporary card file", "Permission denied at path " + temp,
          "Permission denied"}},
        {create_op(),
         EROFS,
         {"creating temporary card file", "Read-only file system at path " + temp,
          "Read-only file system"}},
        {Op::Write,
         ENOSPC,
         {"writing temporary output file", "No space left on device at path " + temp,
          "No space left on device"}},
        {Op::Write,
         EIO,
         {"writing temporary output file", "Input/output error at path " + temp,
          "Input/output error"}},
        {Op::Sync,
         EIO,
         {"writing temporary output file", "Input/output error at path " + temp,
          "Input/output error"}},
        {Op::Sync,
         ENOSPC,
         {"writing temporary output file", "No space left on device at path " + temp,
          "No space left on device"}},
        {Op::SetMode,
         EPERM,
         {"writing " + target_text, "failed to persist temporary file: Operation not permitted",
          "Operation not permitted"}},
        {Op::EntryStatus,
         EACCES,
         {"writing " + target_text, "failed to persist temporary file: Permission denied",
          "Permission denied"}},
        {Op::Rename,
         EACCES,
         {"writing " + target_text, "failed to persist temporary file: Permission denied",
          "Permission denied"}},
        {Op::Rename,
         EXDEV,
         {"writing " + target_text, "failed to persist temporary file: Invalid cross-device link",
          "Invalid cross-device link"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain[1]);
        // Written afresh in each pass, so that a case which wrongly changed the card fails alone
        // instead of spoiling the ones after it.
        put(at("card.srm"), kOld);
        env_.fail_next(c.op, c.errnum);
        auto r = replace_file_atomically(at("card.srm"), kNew, kOld, kReadBound, env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), c.chain);
        EXPECT_EQ(get(at("card.srm")), kOld);
        EXPECT_EQ(temps_in(dir_), std::vector<std::string>{});
    }
}

TEST_F(SafeFileTest, ArmedFaultsAreUsedUpInOrder) {
    // The count arms two faults, so the first two writes fail and the third goes through. The
    // third also needs the name still free, since write_output_atomically refuses one that is
    // taken.
    env_.fail_next(Op::Write, ENOSPC, 2);
    EXPECT_FALSE(write_output_atomically(at("absent.srm"), kNew, env_));
    EXPECT_FALSE(write_output_atomically(at("absent.srm"), kNew, env_));
    EXPECT_FALSE(fs::exists(at("absent.srm")));
    ASSERT_TRUE(write_output_atomically(at("absent.srm"), kNew, env_));
    EXPECT_EQ(get(at("absent.srm")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

// Each kind of write, as a test runs it: the error's lines, or the warnings
// of a write that happened.
struct Writer {
    // Labels the trace; in the directory flush test it also forms the target's file name and picks
    // out the writer that needs an existing target.
    const char* name;
    std::function<Result<Warnings>(const fs::path& target)> write;
};

// Cuts the result of a backup down to its warnings, or passes its error on, so that a backup fits
// Writer::write beside the other kinds of write.
Result<Warnings> warnings_of(Result<Backup> backup) {
    if (!backup) return std::unexpected(std::move(backup.error()));
    return std::move(backup->warnings);
}

TEST_P(EitherTemps, DirectoryFlushFailureAfterTheRenameIsAWarning) {
    put(at("source.srm"), kNew);
    const Writer writers[] = {
        {"replace",
         [this](const fs::path& t) {
             return replace_file_atomically(t, kNew, kOld, kReadBound, env_);
         }},
        {"output", [this](const fs::path& t) { return write_output_atomically(t, kNew, env_); }},
        {"new file",
         [this](const fs::path& t) { return create_new_file_atomically(t, kNew, env_); }},
        {"setting", [this](const fs::path& t) { return write_setting_file(t, kNew, env_); }},
        {"backup",
         [this](const fs::path& t) {
             return warnings_of(backup_file_atomically(at("source.srm"), t, env_));
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path target = at(std::string(w.name) + ".srm");
        // Only the replacing write needs a file to start from, and that file must hold kOld, the
        // content it is told it started from. The output and new-file writers would refuse an
        // existing target.
        if (std::string_view(w.name) == "replace") put(target, kOld);
        env_.fail_next(Op::SyncDirectory, EIO);
        auto r = w.write(target);
        ASSERT_TRUE(r) << r.error().report();
        // The call succeeds although the flush failed: after the rename the old content is gone
        // from the name, so an error would wrongly tell the caller that nothing had changed.
        EXPECT_EQ(*r, Lines{target.string() +
                            " was written, but flushing its directory failed: Input/output error"});
        // The rename had happened: the new content is there, but perhaps not on disk.
        EXPECT_EQ(get(target), kNew);
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

// Whatever must not replace anything is moved into place by the rename that
// refuses to: a file that appears after the command's own test is kept.
TEST_P(EitherTemps, AFileThatAppearsBeforeTheRenameIsKept) {
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    put(at("source.srm"), kNew);
    const Writer writers[] = {
        {"output", [this](const fs::path& t) { return write_output_atomically(t, kNew, env_); }},
        {"new file",
         [this](const fs::path& t) { return create_new_file_atomically(t, kNew, env_); }},
        {"copy",
         [this](const fs::path& t) {
             return write_temp_then_persist(t, kNew, "creating temporary copy file",
                                            Replacing::nothing(), "writing " + t.string(), env_);
         }},
        {"first backup",
         [this](const fs::path& t) {
             return warnings_of(backup_file_atomically(at("source.srm"), t, env_));
         }},
    };
    for (const Writer& w : writers) {
        for (bool fallback : {false, true}) {
            // Only a named temporary file is moved by a rename that can be refused with EINVAL and
            // replaced by a link. Without a name there is no such rename, so the second pass would
            // repeat the first.
            if (fallback && !named()) continue;
            SCOPED_TRACE(std::string(w.name) + (fallback ? " via link" : ""));
            const fs::path target = at("appeared.srm");
            // The file put there by the pass before must go, or the command's own early test would
            // refuse the target and the move would never be reached.
            fs::remove(target);
            // The other file appears after the early test and just before the move, when only a
            // move that refuses to replace can still save it. In the fallback pass the link has to
            // refuse it too.
            env_.run_before(noreplace_op(), [&] { put(target, theirs); });
            if (fallback) env_.fail_next(Op::RenameNoReplace, EINVAL);
            auto r = w.write(target);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + target.string()});
            EXPECT_EQ(get(target), theirs);
            EXPECT_TRUE(temps_in(dir_).empty());
        }
    }
}

TEST_P(EitherTemps, TargetWithoutWriteBitsIsNotReplaced) {
    // None of these modes has a bit of 0222 set. A rename asks for write permission on the
    // directory and not on the file, so the system would let it through; the refusal has to come
    // from the writer's own look at the mode.
    for (unsigned mode : {0444u, 0400u, 0555u, 0000u}) {
        SCOPED_TRACE(mode);
        fs::path target = at("locked.srm");
        put(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        auto r = replace_file_atomically(target, kNew, kOld, kReadBound, env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), (Lines{"writing " + target.string(),
                                            "failed to persist temporary file: Permission denied",
                                            "Permission denied"}));
        // Read and write permission come back before the content is compared, since an ordinary
        // user could not open a file of mode 0000, nor could the next pass write it again.
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        EXPECT_EQ(get(target), kOld);
        EXPECT_TRUE(temps_in(dir_).empty());
    }
}

TEST_P(EitherTemps, DirectoryAtTargetFailsAtTheRename) {
    fs::create_directory(at("card.srm"));
    // A setting file may replace anything at its name, yet the system never renames a regular file
    // onto a directory. So the failure comes from the rename itself, and the temporary file must
    // still be cleaned up.
    auto r = write_setting_file(at("card.srm"), kNew, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[0], "writing " + at("card.srm").string());
    EXPECT_EQ(r.error().lines()[1], "failed to persist temporary file: Is a directory");
    EXPECT_TRUE(fs::is_directory(at("card.srm")));
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(NamedTemps, NameCollisionDrawsAnotherName) {
    put(at(kFixedTemp), kOld);
    int calls = 0;
    // The first draw is all zero bytes and gives the name that is already taken; the second is all
    // ones and gives a free one.
    env_.set_random_source([&](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(calls++ == 0 ? 0 : 1));
    });
    ASSERT_TRUE(write_output_atomically(at("card.srm"), kNew, env_));
    // Two calls mean one draw for each name tried and no draw after the free name was found.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(get(at("card.srm")), kNew);
    EXPECT_EQ(get(at(kFixedTemp)), kOld);  // someone else's file, untouched
    EXPECT_EQ(temps_in(dir_), std::vector<std::string>{kFixedTemp});
}

TEST_F(NamedTemps, GivesUpAfter65536Collisions) {
    put(at(kFixedTemp), kOld);
    put(at("card.srm"), kOld);
    std::size_t calls = 0;
    // Each draw gives the same taken name, so the search can end only at its limit,
    // kMaxTempAttempts.
    env_.set_random_source([&](std::span<std::uint8_t> out) {
        ++calls;
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    });
    auto r = write_temp_then_persist(at("card.srm"), kNew, "creating temporary backup file",
                                     Replacing::unchanged(kOld, kReadBound), {}, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(calls, kMaxTempAttempts);
    // No temporary file was ever made, so the path in the error is the directory, with both kinds
    // of temporary file. The first line is the creation_context passed in, unchanged.
    EXPECT_EQ(r.error().lines(),
              (Lines{"creating temporary backup file",
                     "too many temporary files exist at path \"" + dir_.string() + "\"",
                     "too many temporary files exist"}));
    EXPECT_EQ(get(at("card.srm")), kOld);
    EXPECT_EQ(temps_in(dir_), std::vector<std::string>{kFixedTemp});
}

// There are 62 letters and digits, and 4 * 62 = 248, so the bytes 0 to 247 hit each character
// exactly four times. Taking 248 to 255 as well would favour the first eight characters.
TEST_F(NamedTemps, TemporaryNameIsSixUnbiasedLettersOrDigits) {
    // 61 -> '9', 62 -> 'A' (wraps), 247 -> '9', 248 and 255 are drawn again.
    env_.set_random_source([](std::span<std::uint8_t> out) {
        const std::uint8_t seq[] = {61, 62, 247, 248, 255, 0, 1, 2, 3};
        // The sequence starts again with each call. To get "9A9ABC" one call must ask for at least
        // eight bytes: 61, 62 and 247 give "9A9", 248 and 255 are dropped, and 0, 1 and 2 give
        // "ABC". Drawing in smaller portions would change the expected name.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = seq[i % std::size(seq)];
    });
    // The temporary file is gone by the time the call returns, so a failing write is used to bring
    // its name out in the error.
    env_.fail_next(Op::Write, EIO);
    auto r = write_output_atomically(at("card.srm"), kNew, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[1],
              "Input/output error at path \"" + (dir_ / ".quorvix-tmp-9A9ABC").string() + "\"");

    // The system's own source gives names of the same form.
    env_.set_random_source(nullptr);
    env_.fail_next(Op::Write, EIO);
    r = write_output_atomically(at("card.srm"), kNew, env_);
    ASSERT_FALSE(r);
    EXPECT_TRUE(
        std::regex_match(r.error().lines()[1], std::regex("Input/output error at path "
                                                          "\".*/\\.quorvix-tmp-[A-Za-z0-9]{6}\"")))
        << r.error().lines()[1];
}

TEST_P(EitherTemps, TemporaryPathIsQuotedWithEscapes) {
    // This directory does not exist, so creation fails and its odd name appears in the message.
    // The double quote and the backslash each get a backslash in front.
    fs::path odd = dir_ / "a\"b\\c";
    auto r = replace_file_atomically(odd / "card.srm", kNew, kOld, kReadBound, env_);
    ASSERT_FALSE(r);
    // With a named temporary file the path ends in that file's name; without one, the directory is
    // all there is to report.
    EXPECT_EQ(r.error().lines()[1], "No such file or directory at path \"" + dir_.string() +
                                        "/a\\\"b\\\\c" +
                                        (named() ? std::string("/") + kFixedTemp : "") + "\"");
}

// --- write_output_atomically --------------------------------------------------

TEST_F(SafeFileTest, OutputRefusesAnythingAlreadyThere) {
    put(at("empty"), {});
    fs::create_directory(at("dir"));
    // A link that leads nowhere still occupies its name. A test that follows links would call the
    // name free, so the look-up must examine the link itself.
    fs::create_symlink("nowhere", at("dangling"));
    fs::create_symlink("empty", at("link"));
    for (const char* name : {"empty", "dir", "dangling", "link"}) {
        SCOPED_TRACE(name);
        auto r = write_output_atomically(at(name), kNew, env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + at(name).string()});
    }
    EXPECT_EQ(get(at("empty")), Bytes{});
    EXPECT_TRUE(fs::is_empty(at("dir")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_P(EitherTemps, OutputIsCreatedOrFailsWithItsOwnContext) {
    ASSERT_TRUE(write_output_atomically(at("out.srm"), kNew, env_));
    EXPECT_EQ(get(at("out.srm")), kNew);
    // 0644 is 0666 less a umask of 022, so this also fails if the 027 or 077 set by another test
    // is still in force.
    EXPECT_EQ(mode_of(at("out.srm")), 0644u);

    auto r = write_output_atomically(at("missing/out.srm"), kNew, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(),
              (Lines{"creating temporary output file",
                     "No such file or directory at path " + quoted_temp(dir_ / "missing"),
                     "No such file or directory"}));
    EXPECT_TRUE(temps_in(dir_).empty());
}

// --- create_new_file_atomically ---------------------------------------------------

TEST_P(EitherTemps, NewFileIsCreatedWithUmaskMode) {
    ::umask(077);
    ASSERT_TRUE(create_new_file_atomically(at("new.mcd"), kNew, env_));
    EXPECT_EQ(get(at("new.mcd")), kNew);
    // 0666 less 077 leaves 0600: nothing for the group or others.
    EXPECT_EQ(mode_of(at("new.mcd")), 0600u);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_P(EitherTemps, NewFileNeverReplacesAnExistingName) {
    put(at("file.mcd"), kOld);
    fs::create_symlink("nowhere", at("dangling.mcd"));
    for (const char* name : {"file.mcd", "dangling.mcd"}) {
        for (bool fallback : {false, true}) {
            if (fallback && !named()) continue;
            SCOPED_TRACE(std::string(name) + (fallback ? " via link" : ""));
            // With the rename refused, the write goes on to the link. A hard link cannot be made
            // at a name that exists, a dangling symbolic link included, so the outcome must be the
            // same.
            if (fallback) env_.fail_next(Op::RenameNoReplace, EINVAL);
            auto r = create_new_file_atomically(at(name), kNew, env_);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + at(name).string()});
            EXPECT_TRUE(temps_in(dir_).empty());
        }
    }
    EXPECT_EQ(get(at("file.mcd")), kOld);
    EXPECT_TRUE(fs::is_symlink(at("dangling.mcd")));
}

TEST_F(NamedTemps, NewFileFallsBackToLinkWithoutRenameNoReplace) {
    // EINVAL comes from a file system that does not know the flag, ENOSYS from a system without
    // the call. Both mean "not possible here" and lead to the link, unlike the EACCES tested in
    // NewFileFailureChains.
    for (int errnum : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(errnum);
        fs::remove(at("new.mcd"));
        env_.fail_next(Op::RenameNoReplace, errnum);
        ASSERT_TRUE(create_new_file_atomically(at("new.mcd"), kNew, env_));
        EXPECT_EQ(get(at("new.mcd")), kNew);
        // A link adds a second name to the file and leaves the first in place, so after the
        // fallback the temporary name has to be removed as a step of its own.
        EXPECT_TRUE(temps_in(dir_).empty());
    }
}

TEST_P(EitherTemps, NewFileFailureChains) {
    const std::string target = at("new.mcd").string();
    const std::string temp = quoted_temp(dir_);
    struct Case {
        Op op;
        int errnum;
        Lines chain;
    };
    // Unlike a replacing write, a failed move is reported here in two lines, without "failed to
    // persist temporary file".
    std::vector<Case> cases = {
        {create_op(),
         ENOSPC,
         {"creating temporary card file", "No space left on device at path " + temp,
          "No space left on device"}},
        {Op::Write,
         ENOSPC,
         {"writing temporary card file", "No space left on device at path " + temp,
          "No space left on device"}},
        {Op::Sync,
         EIO,
         {"writing temporary card file", "Input/output error at path " + temp,
          "Input/output error"}},
        {noreplace_op(),
         EACCES,
         {"creating " + target + " without overwriting", "Permission denied"}},
    };
    // Op::Link is reached only as the fallback of a named file's rename, so the unnamed run would
    // never use up this fault.
    if (named()) {
        cases.push_back(
            {Op::Link,
             EPERM,
             {"creating " + target + " without overwriting", "Operation not permitted"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain[0] + " / " + c.chain[1]);
        // The rename has to be refused first, or it would succeed and the fault armed for the link
        // would stay unused.
        if (c.op == Op::Link) env_.fail_next(Op::RenameNoReplace, ENOSYS);
        env_.fail_next(c.op, c.errnum);
        auto r = create_new_file_atomically(target, kNew, env_);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), c.chain);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(temps_in(dir_).empty());
    }
}

// --- temporary files without a name ---------------------------------------------

// Watches calls of OS operations through the fault seam: logs them in order
// and runs an action just before the n-th call of one.
class Calls {
  public:
    // The hooks placed in env_ keep a pointer to this object, so it must live as long as
    // operations go through env_, or until env_ is reset.
    explicit Calls(quorvix::testing::FaultyEnv& env) : env_(env) {}

    void watch(Op op) {
        env_.run_before(op, [this, op] { seen(op); });
    }
    // `action` runs just before the n-th call of `op` from now (1-based).
    void before(Op op, int n, std::function<void()> action) {
        // The log may already hold earlier calls of `op`, so they are added: with two logged, n =
        // 1 waits for the third. Only calls that were watched are counted, and there is room for
        // one action at a time, so a second before() replaces the first.
        at_ = op;
        nth_ = n + count(op);
        action_ = std::move(action);
        watch(op);
    }
    void fail(Op op, int n, int errnum) {
        // The fault is armed from the hook that runs just before the n-th call, so the calls
        // before it pass untouched. With n = 2 and Op::Write, the first file is written and the
        // second one fails.
        before(op, n, [this, op, errnum] { env_.fail_next(op, errnum); });
    }
    [[nodiscard]] const std::vector<Op>& log() const { return log_; }

  private:
    [[nodiscard]] int count(Op op) const { return static_cast<int>(std::ranges::count(log_, op)); }
    void seen(Op op) {
        // Logged before the comparison, so count(op) includes the call about to run and equals
        // nth_ exactly at the n-th. The hook is then placed again for the next call, since each
        // one serves a single call.
        log_.push_back(op);
        watch(op);
        // The action is moved out before it runs, which empties action_: it runs once, and may
        // itself set up another without destroying the function being executed.
        if (action_ && op == at_ && count(op) == nth_) std::exchange(action_, nullptr)();
    }

    quorvix::testing::FaultyEnv& env_;
    std::vector<Op> log_;
    Op at_ = Op::Write;
    int nth_ = 0;
    std::function<void()> action_;
};

class UnnamedTemps : public SafeFileTest {
  protected:
    void SetUp() override {
        SafeFileTest::SetUp();
        // Asks the real system and not env_, so no injected fault can decide the answer. Where the
        // file system has no unnamed files the tests are skipped, not failed, since the writers
        // would rightly use named ones there.
        if (!os::system_env().create_unnamed(dir_))
            GTEST_SKIP() << "this file system makes no file without a name";
    }

    // Every name in the directory.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            out.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted to be compared
        // with a fixed list. Names of any kind are included, so that an unexpected one shows up
        // too.
        std::ranges::sort(out);
        return out;
    }
};

// A process killed while it writes leaves nothing: the file has no name until
// it is moved into place, and one that replaces a file is named only just
// before the rename.
TEST_F(UnnamedTemps, TheNewContentHasNoNameUntilItIsMovedIntoPlace) {
    put(at("card.srm"), kOld);
    std::vector<std::string> while_written;
    std::vector<std::string> just_before_the_rename;
    // At the flush the content is written but not yet moved. A process killed here would leave
    // just the names seen in this list.
    env_.run_before(Op::Sync, [&] { while_written = names(); });
    env_.run_before(Op::Rename, [&] { just_before_the_rename = names(); });
    ASSERT_TRUE(replace_file_atomically(at("card.srm"), kNew, kOld, kReadBound, env_));
    EXPECT_EQ(while_written, std::vector<std::string>{"card.srm"});
    // A link cannot replace card.srm, so the file takes a temporary name for the rename. That is
    // the short time in which a killed process could leave a file behind.
    EXPECT_EQ(just_before_the_rename, (std::vector<std::string>{kFixedTemp, "card.srm"}));
    EXPECT_EQ(names(), std::vector<std::string>{"card.srm"});

    env_.run_before(Op::Sync, [&] { while_written = names(); });
    ASSERT_TRUE(write_output_atomically(at("new.srm"), kNew, env_));
    // Neither new.srm nor a temporary name is there yet: card.srm is the only entry while the new
    // content is being written.
    EXPECT_EQ(while_written, std::vector<std::string>{"card.srm"});
    EXPECT_EQ(get(at("new.srm")), kNew);
}

// Where the system or the file system cannot make a file without a name,
// the write goes through a named one; any other failure is the write's.
TEST_F(UnnamedTemps, OnlyARefusalOfUnnamedFilesFallsBackToANamedOne) {
    struct Case {
        int errnum;
        bool falls_back;
    };
    // The first three errors are how systems and file systems say that they have no unnamed files.
    // EACCES and ENOSPC would hit a named file just as well, so they are reported and not tried
    // again.
    const Case cases[] = {
        {EOPNOTSUPP, true}, {EISDIR, true}, {EINVAL, true}, {EACCES, false}, {ENOSPC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errnum);
        env_.fail_next(Op::CreateUnnamed, c.errnum);
        // Stops the write right after creation, so that the path in the error shows which kind of
        // file was made: one with a temporary name after a fallback.
        env_.fail_next(Op::Write, EIO);
        auto r = write_output_atomically(at("card.srm"), kNew, env_);
        ASSERT_FALSE(r);
        if (c.falls_back) {
            EXPECT_EQ(r.error().lines(),
                      (Lines{"writing temporary output file",
                             "Input/output error at path \"" + (dir_ / kFixedTemp).string() + "\"",
                             "Input/output error"}));
        } else {
            EXPECT_EQ(r.error().lines(),
                      (Lines{"creating temporary output file",
                             os::error_text(c.errnum) + " at path \"" + dir_.string() + "\"",
                             os::error_text(c.errnum)}));
        }
        // Where creation itself fails, the write fault is never reached and would strike the next
        // case. The reset clears it, after which the fixed names are set up again.
        env_.reset();
        fixed_names();
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
}

// The name an unnamed file takes for the replacing rename is drawn as a named
// temporary file's is: a taken one is someone else's and stays.
TEST_F(UnnamedTemps, NamingForTheRenameFailsCleanlyAndDrawsAgainOnACollision) {
    put(at("card.srm"), kOld);
    // EMLINK does not mean that the name is taken, so no other name is tried: the write fails as
    // one that could not be persisted.
    env_.fail_next(Op::LinkUnnamed, EMLINK);
    auto r = replace_file_atomically(at("card.srm"), kNew, kOld, kReadBound, env_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(),
              (Lines{"writing " + at("card.srm").string(),
                     "failed to persist temporary file: Too many links", "Too many links"}));
    EXPECT_EQ(get(at("card.srm")), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"card.srm"});

    put(at(kFixedTemp), kOld);
    int calls = 0;
    env_.set_random_source([&](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(calls++ == 0 ? 0 : 1));
    });
    ASSERT_TRUE(replace_file_atomically(at("card.srm"), kNew, kOld, kReadBound, env_));
    // Both draws belong to the name taken for the rename: the first is taken, the second free.
    // Creating the unnamed file drew nothing.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(get(at("card.srm")), kNew);
    EXPECT_EQ(get(at(kFixedTemp)), kOld);
    EXPECT_EQ(names(), (std::vector<std::string>{kFixedTemp, "card.srm"}));
}

// --- NewFiles ------------------------------------------------------------------

// Every file is flushed before the first is moved into place, and each
// directory is flushed once, after the last move: the one the files went to,
// and the one a directory was made in.
TEST_P(EitherTemps, NewFilesAreAllFlushedBeforeAnyIsPlacedAndEachDirectoryOnce) {
    // The batch holds several temporary files at once, two of them in the same directory, so each
    // needs a name of its own; one fixed name would collide with itself until the attempts ran
    // out.
    counting_names();
    Calls calls{env_};
    for (Op op : {Op::Sync, noreplace_op(), Op::SyncDirectory}) calls.watch(op);
    {
        NewFiles batch("nothing was written", env_);
        ASSERT_TRUE(batch.make_directories(at("out")));
        for (const char* name : {"out/a", "b", "out/c"}) ASSERT_TRUE(batch.add(at(name), kNew));
        auto r = batch.commit();
        ASSERT_TRUE(r) << r.error().report();
        EXPECT_EQ(*r, Lines{});
    }
    const Op place = noreplace_op();
    // Three flushes, three moves, then two directory flushes for three files and one new
    // directory: "out" covers out/a and out/c, while dir_ covers both b and the making of "out".
    EXPECT_EQ(calls.log(), (std::vector<Op>{Op::Sync, Op::Sync, Op::Sync, place, place, place,
                                            Op::SyncDirectory, Op::SyncDirectory}));
    for (const char* name : {"out/a", "b", "out/c"}) EXPECT_EQ(get(at(name)), kNew);
    EXPECT_EQ(mode_of(at("b")), 0644u);
    EXPECT_TRUE(temps_in(dir_).empty());
    EXPECT_TRUE(temps_in(at("out")).empty());
}

TEST_P(EitherTemps, NewFilesWarnOfEachFileAndDirectoryAFailedFlushLeavesUnsure) {
    counting_names();
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        // The batch accepts only new targets, so what the pass before committed has to go first.
        fs::remove_all(at("out"));
        fs::remove(at("b"));
        env_.fail_next(Op::SyncDirectory, EIO, failing);
        NewFiles batch("nothing was written", env_);
        ASSERT_TRUE(batch.make_directories(at("out")));
        for (const char* name : {"out/a", "b", "out/c"}) ASSERT_TRUE(batch.add(at(name), kNew));
        auto r = batch.commit();
        ASSERT_TRUE(r) << r.error().report();
        const std::string failed = ", but flushing its directory failed: Input/output error";
        // Warnings come grouped by directory, in the order in which the directories were first
        // used: "out" with its two files, then dir_ with b and the new directory. With one fault
        // only the first group is expected, with two faults both.
        Lines expected = {at("out/a").string() + " was written" + failed,
                          at("out/c").string() + " was written" + failed};
        if (failing == 2) {
            expected.push_back(at("b").string() + " was written" + failed);
            expected.push_back(at("out").string() + " was created" + failed);
        }
        EXPECT_EQ(*r, expected);
        EXPECT_EQ(get(at("out/c")), kNew);
    }
}

// Whatever step fails, the batch undoes what it did: the files it moved into
// place, its temporary files and the directories it made are gone; what was
// there before, and a file another program put at a target meanwhile, stay.
TEST_P(EitherTemps, NewFilesFailingAtAnyStepLeaveWhatWasThereBefore) {
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    const fs::path c = at("new/out/c");
    const Lines no_space = {"No space left on device"};
    struct Case {
        const char* what;
        std::function<void(Calls&)> arm;
        Lines chain;  // below "nothing was written"
        bool theirs_at_c;
    };
    // With counting names the n-th file added gets the n-th letter, so BBBBBB belongs to old/d and
    // CCCCCC to new/out/c. The last two cases differ in when the other file appears: before the
    // third move it meets the move that refuses to replace, while during the second file's write
    // it is already there when add looks at the third target.
    const Case cases[] = {
        {"the second file's write",
         [](Calls& calls) { calls.fail(Op::Write, 2, ENOSPC); },
         {"writing temporary output file",
          "No space left on device at path " + quoted_temp(at("old"), ".quorvix-tmp-BBBBBB"),
          "No space left on device"},
         false},
        {"the third file's flush",
         [](Calls& calls) { calls.fail(Op::Sync, 3, EIO); },
         {"writing temporary output file",
          "Input/output error at path " + quoted_temp(at("new/out"), ".quorvix-tmp-CCCCCC"),
          "Input/output error"},
         false},
        {"the third temporary file",
         [this](Calls& calls) { calls.fail(create_op(), 3, EACCES); },
         {"creating temporary output file",
          "Permission denied at path " + quoted_temp(at("new/out"), ".quorvix-tmp-CCCCCC"),
          "Permission denied"},
         false},
        {"the third move",
         [this](Calls& calls) { calls.fail(noreplace_op(), 3, ENOSPC); },
         {"writing " + c.string(), "failed to persist temporary file: No space left on device",
          "No space left on device"},
         false},
        {"a file that appears before the third move",
         [&](Calls& calls) { calls.before(noreplace_op(), 3, [&] { put(c, theirs); }); },
         {"output already exists: " + c.string()},
         true},
        {"a file there before the third is added",
         [&](Calls& calls) { calls.before(Op::Write, 2, [&] { put(c, theirs); }); },
         {"output already exists: " + c.string()},
         true},
    };
    fs::create_directory(at("old"));
    put(at("old/keep"), kOld);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(at("new"));
        // Hooks left by the pass before point to its Calls object, which no longer exists, so they
        // are cleared before anything goes through env_ again.
        env_.reset();
        arm();
        counting_names();
        // Declared before the batch and so destroyed after it: the batch may still use env_, and
        // with it these hooks, while it is being undone.
        Calls calls{env_};
        k.arm(calls);
        NewFiles batch("nothing was written", env_);
        Result<void> done = batch.make_directories(at("new/out"));
        for (const char* name : {"new/out/a", "old/d", "new/out/c"}) {
            // A failed step spends the batch, so nothing more is added and the first error is kept
            // for the check below.
            if (done) done = batch.add(at(name), kOld);
        }
        Result<Warnings> committed = done ? batch.commit() : std::unexpected(done.error());
        ASSERT_FALSE(committed);
        Lines chain = k.chain;
        chain.insert(chain.begin(), "nothing was written");
        EXPECT_EQ(committed.error().lines(), chain);

        EXPECT_EQ(get(at("old/keep")), kOld);
        EXPECT_FALSE(fs::exists(at("old/d")));
        EXPECT_FALSE(fs::exists(at("new/out/a")));
        // The other program's file keeps new/out from being empty, so the directories stay with
        // it. In the other cases both directories the batch made, "new" and "new/out", must be
        // gone.
        if (k.theirs_at_c) {
            EXPECT_EQ(get(c), theirs);
        } else {
            EXPECT_FALSE(fs::exists(at("new")));
        }
        EXPECT_TRUE(temps_in(dir_).empty());
        EXPECT_TRUE(temps_in(at("old")).empty());
        if (fs::exists(at("new/out"))) {
            EXPECT_TRUE(temps_in(at("new/out")).empty());
        }
    }
}

TEST_P(EitherTemps, NewFilesSayWhichFileTheyCouldNotRemoveAgain) {
    counting_names();
    fs::create_directory(at("out"));
    Calls calls{env_};
    calls.fail(noreplace_op(), 2, EIO);
    // One fault only, so it falls on the first removal of the undo. The expected lines show that
    // this is out/a, the file already moved into place; the rest is still cleaned up.
    env_.fail_next(Op::Remove, EACCES);
    NewFiles batch("nothing was written", env_);
    ASSERT_TRUE(batch.add(at("out/a"), kNew));
    ASSERT_TRUE(batch.add(at("out/b"), kNew));
    auto r = batch.commit();
    ASSERT_FALSE(r);
    // "nothing was written" would be false here, so the file left behind takes its place as the
    // outermost line, above the error that caused the undo.
    EXPECT_EQ(
        r.error().lines(),
        (Lines{at("out/a").string() + " could not be removed again: Permission denied",
               "writing " + at("out/b").string(),
               "failed to persist temporary file: Input/output error", "Input/output error"}));
    EXPECT_EQ(get(at("out/a")), kNew);
    EXPECT_FALSE(fs::exists(at("out/b")));
    EXPECT_TRUE(temps_in(at("out")).empty());
}

TEST_P(EitherTemps, NewFilesDroppedWithoutCommitLeaveNothing) {
    {
        // The inner block ends the batch's life without commit, so the undo has run before the
        // directory is examined.
        NewFiles batch("nothing was written", env_);
        ASSERT_TRUE(batch.make_directories(at("new/out")));
        ASSERT_TRUE(batch.add(at("new/out/a"), kNew));
        ASSERT_TRUE(batch.add(at("b"), kNew));
    }
    // An empty dir_ covers it all at once: the temporary files, and both directories made for
    // out/a's place in the tree.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// --- same_file ----------------------------------------------------------------

TEST_F(SafeFileTest, SameFileByText) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // None of these exist, so only the textual comparison can say yes.
    const Case cases[] = {
        {"x/card.srm", "x/card.srm", true},
        {"x//card.srm", "x/card.srm", true},
        {"x/card.srm/", "x/card.srm", true},
        {"x/./card.srm", "x/card.srm", true},
        {"/nope/x", "//nope///x/", true},
        {"/nope/./x", "/nope/x", true},
        {"./x/card.srm", "././x/card.srm", true},
        {"./card.srm", "card.srm", false},
        {"x/../card.srm", "card.srm", false},
        {"x/../card.srm", "x/../card.srm", true},
        {"X/card.srm", "x/card.srm", false},
        {"/x", "x", false},
        {".", "", false},
    };
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // Asked in both orders, since the answer must not depend on which path comes first. EXPECT
        // lets the loop run on after a mismatch, so the working directory is always put back.
        EXPECT_EQ(same_file(c.a, c.b), c.same);
        EXPECT_EQ(same_file(c.b, c.a), c.same);
    }
    fs::current_path(before);
}

TEST_F(SafeFileTest, SameFileThroughTheFileSystem) {
    put(at("card.srm"), kOld);
    // The same bytes as card.srm, so a comparison by content would wrongly call the two the same
    // file.
    put(at("other.srm"), kOld);
    fs::create_directory(at("sub"));
    fs::create_symlink("card.srm", at("link.srm"));
    fs::create_symlink("missing", at("dangling.srm"));

    fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(same_file("card.srm", "./card.srm"));
    // As text "./absent.srm" differs from "absent.srm", and a file that does not exist has no
    // canonical path to settle it, so the answer is no, unlike for card.srm above.
    EXPECT_FALSE(same_file("absent.srm", "./absent.srm"));
    EXPECT_TRUE(same_file("sub/../card.srm", "card.srm"));
    EXPECT_TRUE(same_file("link.srm", "card.srm"));
    EXPECT_TRUE(same_file(at("card.srm"), "card.srm"));
    EXPECT_FALSE(same_file("card.srm", "other.srm"));
    // The link exists but its target does not, so neither side can be resolved and the texts
    // differ.
    EXPECT_FALSE(same_file("dangling.srm", "missing"));
    EXPECT_FALSE(same_file("card.srm", "absent.srm"));
    fs::current_path(before);
}

TEST(DisplayPath, InvalidUtf8IsReplaced) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string r = "\xEF\xBF\xBD";
    // One replacement stands for the longest start of a valid sequence. E3 82 could have gone on,
    // so it gives one; C0 starts nothing, and A0 after ED or 90 after F4 is not allowed, so there
    // each byte counts alone. The literals are split before "b" because a hex escape would take
    // the letter as another digit.
    const Case cases[] = {
        {"plain/card.srm", "plain/card.srm"},
        {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.srm", "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.srm"},
        {"a\xFF"
         "b",
         "a" + r + "b"},
        {"a\xE3\x82"
         "b",
         "a" + r + "b"},                      // truncated sequence: one replacement
        {"\xC0\xAF", r + r},                  // overlong lead: each byte
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        {"end\xF0\x9F\x98", "end" + r},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(display_path(c.in), c.out);
    }
    // Replacement and escaping together: the backslash and the quote inside each gain a backslash,
    // the invalid byte becomes U+FFFD, and the outer quotes stay bare.
    EXPECT_EQ(quoted_path("a\\b\"c\xFF"), "\"a\\\\b\\\"c" + r + "\"");
}

}  // namespace
}  // namespace quorvix
