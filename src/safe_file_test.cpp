#include "safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "os.h"
#include "testing/temp_dir.h"

namespace quorvix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using os::testing::Op;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew(131072, 0x5A);
// With every random byte 0, each temporary name is ".tmpAAAAAA".
constexpr const char* kFixedTemp = ".tmpAAAAAA";

class SafeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_umask_ = ::umask(022);
        fixed_names();
    }

    void TearDown() override {
        os::testing::reset();
        ::umask(old_umask_);
    }

    static void fixed_names() {
        os::testing::set_random_source([](std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
        });
    }

    [[nodiscard]] fs::path at(const std::string& name) const { return dir_ / name; }

    // The temporary file's path as the error messages quote it.
    [[nodiscard]] std::string quoted_temp(const fs::path& dir) const {
        return "\"" + (dir / kFixedTemp).string() + "\"";
    }

    static void put(const fs::path& p, const Bytes& content) { test::write_file(p, content); }

    static Bytes get(const fs::path& p) { return test::read_file(p); }

    static unsigned mode_of(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777u;
    }

    // Names in `dir` beginning with ".tmp".
    static std::vector<std::string> temps_in(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.starts_with(".tmp")) out.push_back(name);
        }
        return out;
    }

    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    mode_t old_umask_ = 0;
};

// --- write_temp_then_persist and replace_file_atomically ---------------------

TEST_F(SafeFileTest, CreatesAbsentTargetWithUmaskMode) {
    ::umask(027);
    fs::path target = at("new.srm");
    ASSERT_TRUE(write_temp_then_persist(target, kNew, "creating", Replacing::anything()));
    EXPECT_EQ(get(target), kNew);
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, ReplacedTargetKeepsItsMode) {
    // Only a file no one may write counts as read-only: the owner's bit alone
    // does not decide (0020, 0002).
    for (unsigned mode : {0600u, 0640u, 0604u, 0200u, 0777u, 0020u, 0002u}) {
        SCOPED_TRACE(mode);
        fs::path target = at("card.srm");
        put(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(replace_file_atomically(target, kNew, kOld));
        EXPECT_EQ(get(target), kNew);
        EXPECT_EQ(mode_of(target), mode);
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, BareNameIsWrittenInTheWorkingDirectory) {
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto r = write_temp_then_persist("bare.srm", kNew, "creating temporary copy file",
                                     Replacing::nothing());
    fs::current_path(before);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(get(at("bare.srm")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, RelativeDirectoryIsMadeAbsoluteInMessages) {
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    auto missing = replace_file_atomically("gone/card.srm", kNew, kOld);
    auto bare = write_temp_then_persist("x.srm", kNew, "creating temporary copy file",
                                        Replacing::anything());
    os::testing::fail_next(Op::Write, ENOSPC);
    auto bare_fail = write_temp_then_persist("x.srm", kNew, "creating temporary copy file",
                                             Replacing::anything());
    fs::current_path(before);

    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().lines(),
              (Lines{"creating temporary card file",
                     "No such file or directory at path " + quoted_temp(dir_ / "gone"),
                     "No such file or directory"}));
    ASSERT_TRUE(bare);
    ASSERT_FALSE(bare_fail);
    EXPECT_EQ(bare_fail.error().lines()[1],
              "No space left on device at path " + quoted_temp(dir_ / "."));
}

// A card behind a symbolic link is written through it: the file the link
// leads to is replaced, in that file's own directory, and the link stays. A
// setting file replaces a link at its name instead.
TEST_F(SafeFileTest, CardsAreWrittenThroughLinksAndSettingFilesReplaceThem) {
    fs::create_directory(at("real"));
    put(at("real/card.srm"), kOld);
    ASSERT_EQ(::chmod(at("real/card.srm").c_str(), 0640), 0);
    fs::create_symlink("real/card.srm", at("link.srm"));
    fs::create_symlink("link.srm", at("chain.srm"));

    ASSERT_TRUE(replace_file_atomically(at("chain.srm"), kNew, kOld));
    EXPECT_TRUE(fs::is_symlink(at("chain.srm")));
    EXPECT_TRUE(fs::is_symlink(at("link.srm")));
    EXPECT_EQ(get(at("real/card.srm")), kNew);
    EXPECT_EQ(mode_of(at("real/card.srm")), 0640u);

    os::testing::fail_next(Op::Write, EIO);
    auto r = replace_file_atomically(at("link.srm"), kOld, kNew);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[1],
              "Input/output error at path " + quoted_temp(fs::canonical(at("real"))));
    EXPECT_EQ(get(at("real/card.srm")), kNew);

    put(at("victim"), kOld);
    fs::create_symlink("victim", at("setting"));
    ASSERT_TRUE(write_setting_file(at("setting"), kNew));
    EXPECT_FALSE(fs::is_symlink(at("setting")));
    EXPECT_EQ(get(at("setting")), kNew);
    EXPECT_EQ(get(at("victim")), kOld);

    EXPECT_TRUE(temps_in(dir_).empty());
    EXPECT_TRUE(temps_in(at("real")).empty());
}

TEST_F(SafeFileTest, OnlyTheNamedHardLinkGetsTheNewContent) {
    put(at("card.srm"), kOld);
    fs::create_hard_link(at("card.srm"), at("other.srm"));
    ASSERT_TRUE(replace_file_atomically(at("card.srm"), kNew, kOld));
    EXPECT_EQ(get(at("card.srm")), kNew);
    EXPECT_EQ(get(at("other.srm")), kOld);
}

TEST_F(SafeFileTest, ReplaceableFilesAreRegularAndTheirOtherHardLinksCounted) {
    put(at("plain"), kOld);
    put(at("shared"), kOld);
    fs::create_hard_link(at("shared"), at("shared2"));
    fs::create_hard_link(at("shared"), at("shared3"));
    fs::create_symlink("shared", at("link-to-shared"));
    fs::create_symlink("nowhere", at("dangling"));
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
        EXPECT_EQ(c.ok ? *r : r.error().lines(), c.lines);
    }
}

// Another program's change between the command's read and its rename is
// never undone: the write fails and leaves that change in place.
TEST_F(SafeFileTest, ACardChangedByAnotherProgramIsNotReplaced) {
    Bytes theirs = kOld;
    theirs[1] ^= 1;  // same length, one bit
    fs::create_directory(at("real"));
    const fs::path card = at("card.srm");
    const fs::path real = at("real/card.srm");
    struct Case {
        const char* what;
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
            os::testing::run_before(Op::Sync, change);
        }
        auto r = replace_file_atomically(c.written, kNew, kOld);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(),
                  Lines{c.written.string() +
                        " was changed by another program while this command ran; nothing changed"});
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
TEST_F(SafeFileTest, InjectedFaultsLeaveTargetAndDirectoryClean) {
    const std::string target_text = at("card.srm").string();
    const std::string temp = quoted_temp(dir_);
    struct Case {
        Op op;
        int errnum;
        Lines chain;
    };
    const Case cases[] = {
        {Op::CreateExclusive,
         EACCES,
         {"creating temporary card file", "Permission denied at path " + temp,
          "Permission denied"}},
        {Op::CreateExclusive,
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
        put(at("card.srm"), kOld);
        os::testing::fail_next(c.op, c.errnum);
        auto r = replace_file_atomically(at("card.srm"), kNew, kOld);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), c.chain);
        EXPECT_EQ(get(at("card.srm")), kOld);
        EXPECT_EQ(temps_in(dir_), std::vector<std::string>{});
    }
}

TEST_F(SafeFileTest, ArmedFaultsAreUsedUpInOrder) {
    os::testing::fail_next(Op::Write, ENOSPC, 2);
    EXPECT_FALSE(write_output_atomically(at("absent.srm"), kNew));
    EXPECT_FALSE(write_output_atomically(at("absent.srm"), kNew));
    EXPECT_FALSE(fs::exists(at("absent.srm")));
    ASSERT_TRUE(write_output_atomically(at("absent.srm"), kNew));
    EXPECT_EQ(get(at("absent.srm")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

// Each kind of write, as a test runs it: the error's lines, or the warnings
// of a write that happened.
struct Writer {
    const char* name;
    std::function<Result<Warnings>(const fs::path& target)> write;
};

Result<Warnings> warnings_of(Result<Backup> backup) {
    if (!backup) return std::unexpected(std::move(backup.error()));
    return std::move(backup->warnings);
}

TEST_F(SafeFileTest, DirectoryFlushFailureAfterTheRenameIsAWarning) {
    put(at("source.srm"), kNew);
    const Writer writers[] = {
        {"replace", [](const fs::path& t) { return replace_file_atomically(t, kNew, kOld); }},
        {"output", [](const fs::path& t) { return write_output_atomically(t, kNew); }},
        {"new file", [](const fs::path& t) { return create_new_file_atomically(t, kNew); }},
        {"setting", [](const fs::path& t) { return write_setting_file(t, kNew); }},
        {"backup",
         [this](const fs::path& t) {
             return warnings_of(backup_file_atomically(at("source.srm"), t));
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path target = at(std::string(w.name) + ".srm");
        if (std::string_view(w.name) == "replace") put(target, kOld);
        os::testing::fail_next(Op::SyncDirectory, EIO);
        auto r = w.write(target);
        ASSERT_TRUE(r) << r.error().report();
        EXPECT_EQ(*r, Lines{target.string() +
                            " was written, but flushing its directory failed: Input/output error"});
        // The rename had happened: the new content is there, but perhaps not on disk.
        EXPECT_EQ(get(target), kNew);
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

// Whatever must not replace anything is moved into place by the rename that
// refuses to: a file that appears after the command's own test is kept.
TEST_F(SafeFileTest, AFileThatAppearsBeforeTheRenameIsKept) {
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    put(at("source.srm"), kNew);
    const Writer writers[] = {
        {"output", [](const fs::path& t) { return write_output_atomically(t, kNew); }},
        {"new file", [](const fs::path& t) { return create_new_file_atomically(t, kNew); }},
        {"copy",
         [](const fs::path& t) {
             return write_temp_then_persist(t, kNew, "creating temporary copy file",
                                            Replacing::nothing(), "writing " + t.string());
         }},
        {"first backup",
         [this](const fs::path& t) {
             return warnings_of(backup_file_atomically(at("source.srm"), t));
         }},
    };
    for (const Writer& w : writers) {
        for (bool fallback : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (fallback ? " via link" : ""));
            const fs::path target = at("appeared.srm");
            fs::remove(target);
            os::testing::run_before(Op::RenameNoReplace, [&] { put(target, theirs); });
            if (fallback) os::testing::fail_next(Op::RenameNoReplace, EINVAL);
            auto r = w.write(target);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + target.string()});
            EXPECT_EQ(get(target), theirs);
            EXPECT_TRUE(temps_in(dir_).empty());
        }
    }
}

TEST_F(SafeFileTest, TargetWithoutWriteBitsIsNotReplaced) {
    for (unsigned mode : {0444u, 0400u, 0555u, 0000u}) {
        SCOPED_TRACE(mode);
        fs::path target = at("locked.srm");
        put(target, kOld);
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        auto r = replace_file_atomically(target, kNew, kOld);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), (Lines{"writing " + target.string(),
                                            "failed to persist temporary file: Permission denied",
                                            "Permission denied"}));
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        EXPECT_EQ(get(target), kOld);
        EXPECT_TRUE(temps_in(dir_).empty());
    }
}

TEST_F(SafeFileTest, DirectoryAtTargetFailsAtTheRename) {
    fs::create_directory(at("card.srm"));
    auto r = write_setting_file(at("card.srm"), kNew);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[0], "writing " + at("card.srm").string());
    EXPECT_EQ(r.error().lines()[1], "failed to persist temporary file: Is a directory");
    EXPECT_TRUE(fs::is_directory(at("card.srm")));
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, NameCollisionDrawsAnotherName) {
    put(at(kFixedTemp), kOld);
    int calls = 0;
    os::testing::set_random_source([&](std::span<std::uint8_t> out) {
        std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(calls++ == 0 ? 0 : 1));
    });
    ASSERT_TRUE(write_output_atomically(at("card.srm"), kNew));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(get(at("card.srm")), kNew);
    EXPECT_EQ(get(at(kFixedTemp)), kOld);  // someone else's file, untouched
    EXPECT_EQ(temps_in(dir_), std::vector<std::string>{kFixedTemp});
}

TEST_F(SafeFileTest, GivesUpAfter65536Collisions) {
    put(at(kFixedTemp), kOld);
    put(at("card.srm"), kOld);
    std::size_t calls = 0;
    os::testing::set_random_source([&](std::span<std::uint8_t> out) {
        ++calls;
        std::fill(out.begin(), out.end(), std::uint8_t{0});
    });
    auto r = write_temp_then_persist(at("card.srm"), kNew, "creating temporary backup file",
                                     Replacing::unchanged(kOld));
    ASSERT_FALSE(r);
    EXPECT_EQ(calls, kMaxTempAttempts);
    EXPECT_EQ(r.error().lines(),
              (Lines{"creating temporary backup file",
                     "too many temporary files exist at path \"" + dir_.string() + "\"",
                     "too many temporary files exist"}));
    EXPECT_EQ(get(at("card.srm")), kOld);
    EXPECT_EQ(temps_in(dir_), std::vector<std::string>{kFixedTemp});
}

TEST_F(SafeFileTest, TemporaryNameIsSixUnbiasedLettersOrDigits) {
    // 61 -> '9', 62 -> 'A' (wraps), 247 -> '9', 248 and 255 are drawn again.
    os::testing::set_random_source([](std::span<std::uint8_t> out) {
        const std::uint8_t seq[] = {61, 62, 247, 248, 255, 0, 1, 2, 3};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = seq[i % std::size(seq)];
    });
    os::testing::fail_next(Op::Write, EIO);
    auto r = write_output_atomically(at("card.srm"), kNew);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[1],
              "Input/output error at path \"" + (dir_ / ".tmp9A9ABC").string() + "\"");

    // The system's own source gives names of the same form.
    os::testing::set_random_source(nullptr);
    os::testing::fail_next(Op::Write, EIO);
    r = write_output_atomically(at("card.srm"), kNew);
    ASSERT_FALSE(r);
    EXPECT_TRUE(std::regex_match(
        r.error().lines()[1], std::regex("Input/output error at path \".*/\\.tmp[A-Za-z0-9]{6}\"")))
        << r.error().lines()[1];
}

TEST_F(SafeFileTest, TemporaryPathIsQuotedWithEscapes) {
    fs::path odd = dir_ / "a\"b\\c";
    auto r = replace_file_atomically(odd / "card.srm", kNew, kOld);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines()[1], "No such file or directory at path \"" + dir_.string() +
                                        "/a\\\"b\\\\c/" + kFixedTemp + "\"");
}

// --- write_output_atomically --------------------------------------------------

TEST_F(SafeFileTest, OutputRefusesAnythingAlreadyThere) {
    put(at("empty"), {});
    fs::create_directory(at("dir"));
    fs::create_symlink("nowhere", at("dangling"));
    fs::create_symlink("empty", at("link"));
    for (const char* name : {"empty", "dir", "dangling", "link"}) {
        SCOPED_TRACE(name);
        auto r = write_output_atomically(at(name), kNew);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + at(name).string()});
    }
    EXPECT_EQ(get(at("empty")), Bytes{});
    EXPECT_TRUE(fs::is_empty(at("dir")));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, OutputIsCreatedOrFailsWithItsOwnContext) {
    ASSERT_TRUE(write_output_atomically(at("out.srm"), kNew));
    EXPECT_EQ(get(at("out.srm")), kNew);
    EXPECT_EQ(mode_of(at("out.srm")), 0644u);

    auto r = write_output_atomically(at("missing/out.srm"), kNew);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(),
              (Lines{"creating temporary output file",
                     "No such file or directory at path " + quoted_temp(dir_ / "missing"),
                     "No such file or directory"}));
    EXPECT_TRUE(temps_in(dir_).empty());
}

// --- backup_file_atomically -----------------------------------------------------

TEST_F(SafeFileTest, BackupCopiesAndReplacesAnEarlierBackup) {
    put(at("card.srm"), kNew);
    ASSERT_TRUE(backup_file_atomically(at("card.srm"), at("card.srm.quorvix-bak")));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kNew);

    put(at("card.srm"), kOld);
    ASSERT_TRUE(backup_file_atomically(at("card.srm"), at("card.srm.quorvix-bak")));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kOld);
    EXPECT_EQ(get(at("card.srm")), kOld);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, BackupRefusesNonRegularBackupPathBeforeReadingSource) {
    fs::create_directory(at("dir.bak"));
    fs::create_symlink("elsewhere", at("link.bak"));
    ::mkfifo(at("fifo.bak").c_str(), 0600);
    for (const char* name : {"dir.bak", "link.bak", "fifo.bak"}) {
        SCOPED_TRACE(name);
        // The source does not exist: reading it would give another error.
        auto r = backup_file_atomically(at("missing.srm"), at(name));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(),
                  Lines{"backup path exists and is not a regular file: " + at(name).string()});
    }
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, BackupFailureChains) {
    const std::string src = at("card.srm").string();
    const std::string bak = at("card.srm.quorvix-bak").string();
    put(at("card.srm"), kNew);

    os::testing::fail_next(Op::EntryStatus, EACCES);
    auto r = backup_file_atomically(src, bak);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"checking " + bak, "Permission denied"}));

    r = backup_file_atomically(at("missing.srm"), bak);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"reading " + at("missing.srm").string() + " for backup",
                                        "No such file or directory"}));
    EXPECT_FALSE(fs::exists(bak));

    put(bak, kOld);
    os::testing::fail_next(Op::CreateExclusive, EDQUOT);
    r = backup_file_atomically(src, bak);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(),
              (Lines{"backing up " + src + " to " + bak, "creating temporary backup file",
                     "Disk quota exceeded at path " + quoted_temp(dir_), "Disk quota exceeded"}));

    os::testing::fail_next(Op::Write, ENOSPC);
    r = backup_file_atomically(src, bak);
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().lines(),
        (Lines{"backing up " + src + " to " + bak, "writing temporary output file",
               "No space left on device at path " + quoted_temp(dir_), "No space left on device"}));

    os::testing::fail_next(Op::Rename, EBUSY);
    r = backup_file_atomically(src, bak);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().lines(), (Lines{"backing up " + src + " to " + bak, "writing " + bak,
                                        "failed to persist temporary file: Device or resource busy",
                                        "Device or resource busy"}));

    EXPECT_EQ(get(bak), kOld);
    EXPECT_EQ(get(src), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

// --- backup_file_to_free_name -----------------------------------------------------

TEST_F(SafeFileTest, BackupToAFreeNameNeverReplacesAnything) {
    const fs::path first = at("card.srm.quorvix-bak");
    put(at("card.srm"), kNew);
    auto r = backup_file_to_free_name(at("card.srm"), first);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->path, first);
    EXPECT_EQ(r->backup.content, kNew);

    put(at("card.srm"), kOld);
    r = backup_file_to_free_name(at("card.srm"), first);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.2"));
    EXPECT_EQ(get(first), kNew);
    EXPECT_EQ(get(at("card.srm.quorvix-bak.2")), kOld);

    // Whatever stands at a name, a link that leads nowhere too, is passed over.
    fs::create_symlink("nowhere", at("card.srm.quorvix-bak.3"));
    fs::create_directory(at("card.srm.quorvix-bak.4"));
    r = backup_file_to_free_name(at("card.srm"), first);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.5"));
    EXPECT_EQ(get(at("card.srm.quorvix-bak.5")), kOld);
    EXPECT_EQ(fs::read_symlink(at("card.srm.quorvix-bak.3")), "nowhere");
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, BackupToAFreeNameKeepsAFileThatAppearsAndTakesTheNext) {
    const Bytes theirs = {'t', 'h', 'e', 'i', 'r', 's'};
    const fs::path first = at("card.srm.quorvix-bak");
    put(at("card.srm"), kNew);
    os::testing::run_before(Op::RenameNoReplace, [&] { put(first, theirs); });
    auto r = backup_file_to_free_name(at("card.srm"), first);
    ASSERT_TRUE(r) << r.error().report();
    EXPECT_EQ(r->path, at("card.srm.quorvix-bak.2"));
    EXPECT_EQ(get(first), theirs);
    EXPECT_EQ(get(at("card.srm.quorvix-bak.2")), kNew);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, BackupToAFreeNameFailureNamesTheBackup) {
    const std::string src = at("card.srm").string();
    put(at("card.srm"), kNew);
    put(at("card.srm.quorvix-bak"), kOld);
    const std::string bak = at("card.srm.quorvix-bak.2").string();
    os::testing::fail_next(Op::Write, ENOSPC);
    auto r = backup_file_to_free_name(src, at("card.srm.quorvix-bak"));
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().lines(),
        (Lines{"backing up " + src + " to " + bak, "writing temporary output file",
               "No space left on device at path " + quoted_temp(dir_), "No space left on device"}));
    EXPECT_FALSE(fs::exists(bak));
    EXPECT_EQ(get(at("card.srm.quorvix-bak")), kOld);
    EXPECT_TRUE(temps_in(dir_).empty());
}

// --- create_new_file_atomically ---------------------------------------------------

TEST_F(SafeFileTest, NewFileIsCreatedWithUmaskMode) {
    ::umask(077);
    ASSERT_TRUE(create_new_file_atomically(at("new.mcd"), kNew));
    EXPECT_EQ(get(at("new.mcd")), kNew);
    EXPECT_EQ(mode_of(at("new.mcd")), 0600u);
    EXPECT_TRUE(temps_in(dir_).empty());
}

TEST_F(SafeFileTest, NewFileNeverReplacesAnExistingName) {
    put(at("file.mcd"), kOld);
    fs::create_symlink("nowhere", at("dangling.mcd"));
    for (const char* name : {"file.mcd", "dangling.mcd"}) {
        for (bool fallback : {false, true}) {
            SCOPED_TRACE(std::string(name) + (fallback ? " via link" : ""));
            if (fallback) os::testing::fail_next(Op::RenameNoReplace, EINVAL);
            auto r = create_new_file_atomically(at(name), kNew);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().lines(), Lines{"output already exists: " + at(name).string()});
            EXPECT_TRUE(temps_in(dir_).empty());
        }
    }
    EXPECT_EQ(get(at("file.mcd")), kOld);
    EXPECT_TRUE(fs::is_symlink(at("dangling.mcd")));
}

TEST_F(SafeFileTest, NewFileFallsBackToLinkWithoutRenameNoReplace) {
    for (int errnum : {EINVAL, ENOSYS}) {
        SCOPED_TRACE(errnum);
        fs::remove(at("new.mcd"));
        os::testing::fail_next(Op::RenameNoReplace, errnum);
        ASSERT_TRUE(create_new_file_atomically(at("new.mcd"), kNew));
        EXPECT_EQ(get(at("new.mcd")), kNew);
        EXPECT_TRUE(temps_in(dir_).empty());
    }
}

TEST_F(SafeFileTest, NewFileFailureChains) {
    const std::string target = at("new.mcd").string();
    const std::string temp = quoted_temp(dir_);
    struct Case {
        Op op;
        int errnum;
        Lines chain;
    };
    const Case cases[] = {
        {Op::CreateExclusive,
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
        {Op::RenameNoReplace,
         EACCES,
         {"creating " + target + " without overwriting", "Permission denied"}},
        {Op::Link,
         EPERM,
         {"creating " + target + " without overwriting", "Operation not permitted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain[0] + " / " + c.chain[1]);
        if (c.op == Op::Link) os::testing::fail_next(Op::RenameNoReplace, ENOSYS);
        os::testing::fail_next(c.op, c.errnum);
        auto r = create_new_file_atomically(target, kNew);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().lines(), c.chain);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(temps_in(dir_).empty());
    }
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
        EXPECT_EQ(same_file(c.a, c.b), c.same);
        EXPECT_EQ(same_file(c.b, c.a), c.same);
    }
    fs::current_path(before);
}

TEST_F(SafeFileTest, SameFileThroughTheFileSystem) {
    put(at("card.srm"), kOld);
    put(at("other.srm"), kOld);
    fs::create_directory(at("sub"));
    fs::create_symlink("card.srm", at("link.srm"));
    fs::create_symlink("missing", at("dangling.srm"));

    fs::path before = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(same_file("card.srm", "./card.srm"));
    EXPECT_FALSE(same_file("absent.srm", "./absent.srm"));
    EXPECT_TRUE(same_file("sub/../card.srm", "card.srm"));
    EXPECT_TRUE(same_file("link.srm", "card.srm"));
    EXPECT_TRUE(same_file(at("card.srm"), "card.srm"));
    EXPECT_FALSE(same_file("card.srm", "other.srm"));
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
    EXPECT_EQ(quoted_path("a\\b\"c\xFF"), "\"a\\\\b\\\"c" + r + "\"");
}

}  // namespace
}  // namespace quorvix
