/*
 * Tests for atomic saving of card files on Windows: comparing path spellings, replacing or
 * creating a file through a temporary one, and committing a batch of new files together. Most
 * tests build a scratch directory, call the library there, then check three things: the returned
 * result or its error lines, the bytes on disk, and that no unexpected temporary file is left.
 * Failures and races that cannot be staged with real files are injected through a FaultyEnv, which
 * has to be configured before the call that receives it performs the operation in question.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "os.h"
#include "safe_file.h"
#include "testing/faulty_env.h"
#include "testing/temp_dir.h"
#include "testing/win32_files.h"

namespace quorvix {
namespace {

using test::InDirectory;
using test::TempDir;
using win32_test::attributes;
using win32_test::read_bytes;
using win32_test::temporaries;
using win32_test::write_bytes;

// How far the tests' files are read again before a rename: past all of them.
constexpr std::size_t kReadBound = std::size_t{1} << 20;

// The span borrows the characters of the view and copies nothing, so the text must outlive the use
// of the span. The callers here pass string literals, which last for the whole program.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Paths on a drive that does not exist: only the comparison of the spellings
// can make them equal.
TEST(SameFile, ComparesWindowsSpellingsWithoutTheFileSystem) {
    // One pair of spellings and whether they must count as the same file.
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    };
    static const Case kCases[] = {
        {L"Q:\\Saves\\card.srm", L"q:/Saves/card.srm", true},
        {L"Q:\\Saves\\\\card.srm\\", L"Q:/Saves/card.srm", true},
        {L"Q:\\Saves\\.\\card.srm", L"Q:\\Saves\\card.srm", true},
        {L"Q:/Saves//./card.srm", L"q:\\Saves\\card.srm", true},
        {L"\\\\server\\share\\card.srm", L"//server/share/card.srm", true},
        // Only the drive letter ignores case; ".." is not resolved.
        {L"Q:\\Saves\\card.srm", L"Q:\\saves\\card.srm", false},
        {L"Q:\\Saves\\card.srm", L"R:\\Saves\\card.srm", false},
        {L"Q:\\a\\..\\card.srm", L"Q:\\card.srm", false},
        {L"Q:card.srm", L"Q:\\card.srm", false},
    };
    for (const Case& c : kCases) {
        // Names the failing pair in the output, since the checks below are shared by all rows.
        SCOPED_TRACE(os::path_string(c.a) + " / " + os::path_string(c.b));
        EXPECT_EQ(same_file(c.a, c.b), c.same);
        // The answer must not depend on the argument order, so each row is also tried swapped.
        EXPECT_EQ(same_file(c.b, c.a), c.same);
    }
}

TEST(SameFile, BareNameAndDotBackslashNameAgreeOnlyWhenTheFileExists) {
    TempDir dir;
    // Declared after the temporary directory and so destroyed before it. Windows does not remove a
    // directory that is some process's current one, so the order of these two matters.
    InDirectory here(dir.path());
    // With no file on disk the spellings alone decide, and a bare name differs from one with a
    // leading dot. Once the file exists, the same pair compares equal.
    EXPECT_FALSE(same_file(L"card.srm", L".\\card.srm"));
    ASSERT_TRUE(write_bytes(dir / L"card.srm", "x"));
    EXPECT_TRUE(same_file(L"card.srm", L".\\card.srm"));
    EXPECT_TRUE(same_file(L"card.srm", dir / L"card.srm"));
    EXPECT_FALSE(same_file(L"card.srm", L".\\other.srm"));
}

// The spelling comparison keeps the case of names, so a match here has to come from the existing
// file itself. The second check shows that equal content in two files is not enough.
TEST(SameFile, OneExistingFileUnderAnotherCaseIsTheSameFile) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"Card.srm", "x"));
    ASSERT_TRUE(write_bytes(dir / L"other.srm", "x"));
    EXPECT_TRUE(same_file(dir / L"Card.srm", dir / L"CARD.SRM"));
    EXPECT_FALSE(same_file(dir / L"Card.srm", dir / L"other.srm"));
}

TEST(ReplaceFileAtomically, ReadOnlyCardIsNotReplaced) {
    TempDir dir;
    const fs::path card = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(card, "old"));
    // Set after the content is written, because a read-only file can no longer be opened for
    // writing.
    ASSERT_TRUE(SetFileAttributesW(card.c_str(), FILE_ATTRIBUTE_READONLY));
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"), kReadBound);
    ASSERT_FALSE(written.has_value());
    // The same system text is expected twice: at the end of the line for the failed persist step,
    // and alone on the last line as the underlying cause.
    const std::string denied = os::OsError{EACCES, ERROR_ACCESS_DENIED}.text();
    EXPECT_EQ(written.error().lines(),
              (std::vector<std::string>{"writing " + display_path(card),
                                        "failed to persist temporary file: " + denied, denied}));
    EXPECT_EQ(read_bytes(card), "old");
    EXPECT_NE(attributes(card) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
}

TEST(WriteTempThenPersist, TargetsSpelledTheWindowsWays) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
    InDirectory here(dir.path());
    const std::wstring drive = dir.path().root_name().native();  // "C:"
    // A target as a user might type it, and the absolute path where the bytes must arrive. Reading
    // back through the absolute path catches a write that succeeded in the wrong directory.
    struct Case {
        std::wstring target;
        fs::path lands;
    };
    const Case cases[] = {
        {L"bare.srm", dir / L"bare.srm"},
        {L"sub/forward.srm", dir / L"sub" / L"forward.srm"},
        {L"sub\\back.srm", dir / L"sub" / L"back.srm"},
        {L".\\sub\\\\doubled.srm", dir / L"sub" / L"doubled.srm"},
        // The current directory of the drive, which is this one.
        {drive + L"drive-relative.srm", dir / L"drive-relative.srm"},
        {(dir / L"sub").native() + L"\\absolute.srm", dir / L"sub" / L"absolute.srm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(os::path_string(c.target));
        auto written =
            write_temp_then_persist(c.target, bytes_of("card"), "creating", Replacing::anything());
        ASSERT_TRUE(written.has_value()) << written.error().report();
        EXPECT_EQ(read_bytes(c.lands), "card");
    }
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
    EXPECT_EQ(temporaries(dir / L"sub"), std::vector<std::wstring>{});
}

// The directory is missing, so the failure comes when the temporary file is created, before any
// comparison with the old content. That is why the first line speaks of creating and not of
// writing the card.
TEST(WriteTempThenPersist, MissingDirectoryFailsAtCreationWithTheWindowsText) {
    TempDir dir;
    const fs::path target = dir / L"nodir" / L"card.srm";
    auto written = replace_file_atomically(target, bytes_of("card"), bytes_of("old"), kReadBound);
    ASSERT_FALSE(written.has_value());
    const std::vector<std::string> lines = written.error().lines();
    ASSERT_EQ(lines.size(), 3u);
    const std::string missing = os::OsError{ENOENT, ERROR_PATH_NOT_FOUND}.text();
    EXPECT_EQ(lines[0], "creating temporary card file");
    // The temporary name in its quoted form, backslashes doubled.
    std::string where;
    for (char c : display_path(dir / L"nodir")) {
        where += c;
        if (c == '\\') where += c;
    }
    EXPECT_TRUE(lines[1].starts_with(missing + " at path \"" + where + "\\\\.quorvix-tmp-"))
        << lines[1];
    EXPECT_EQ(lines[2], missing);
}

// The first name drawn is occupied beforehand, so creation has to be retried with a new draw. The
// foreign file must survive with its content, and must be the only temporary name left at the end.
TEST(WriteTempThenPersist, TakenTemporaryNamesAreDrawnAgain) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L".quorvix-tmp-AAAAAA", "someone else's"));
    int calls = 0;
    testing::FaultyEnv env;
    env.set_random_source([&](std::span<std::uint8_t> out) {
        for (std::uint8_t& b : out) b = calls == 0 ? 0 : 1;  // "AAAAAA", then "BBBBBB"
        // Counts requests and not bytes: every byte of one request gets the same value, so the
        // first name is all A and later ones are all B.
        ++calls;
    });
    auto written = write_temp_then_persist(dir / L"card.srm", bytes_of("card"), "creating",
                                           Replacing::anything(), {}, env);
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(read_bytes(dir / L"card.srm"), "card");
    EXPECT_EQ(read_bytes(dir / L".quorvix-tmp-AAAAAA"), "someone else's");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{L".quorvix-tmp-AAAAAA"});
}

TEST(CreateNewFileAtomically, RefusesAFileThatAppearedAndLeavesItAlone) {
    TempDir dir;
    const fs::path card = dir / L"Sample Quest (USA)_1.mcd";
    ASSERT_TRUE(create_new_file_atomically(card, bytes_of("first")).has_value());
    auto again = create_new_file_atomically(card, bytes_of("second"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().lines(),
              std::vector<std::string>{"output already exists: " + display_path(card)});
    EXPECT_EQ(read_bytes(card), "first");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
}

TEST(ReplaceFileAtomically, OnlyTheNamedHardLinkChangesAndTheOthersAreCounted) {
    TempDir dir;
    const fs::path card = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(card, "old"));
    // The first argument is the new name, the second the existing file. Afterwards two names share
    // one content, so the check reports 2 - 1 = 1 other link.
    ASSERT_TRUE(CreateHardLinkW((dir / L"other.srm").c_str(), card.c_str(), nullptr));
    auto checked = check_replaceable(card);
    ASSERT_TRUE(checked.has_value()) << checked.error().report();
    EXPECT_EQ(*checked,
              std::vector<std::string>{display_path(card) +
                                       " has 1 other hard link(s); they keep the old content"});
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"), kReadBound);
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(read_bytes(card), "new");
    // The replacement puts a new file under the card's name instead of overwriting the shared
    // content, so the second name still reads the old bytes.
    EXPECT_EQ(read_bytes(dir / L"other.srm"), "old");
}

TEST(ReplaceFileAtomically, ACardChangedMeanwhileIsLeftAlone) {
    TempDir dir;
    const fs::path card = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(card, "old"));
    testing::FaultyEnv env;
    // Changes the card after the call has begun but before the new file is moved into place. The
    // content no longer equals the "old" passed as expected, so the replacement must be refused.
    env.run_before(testing::Op::Sync, [&] { write_bytes(card, "theirs"); });
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"), kReadBound, env);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().lines(),
              std::vector<std::string>{display_path(card) +
                                       " was changed by another program while this command ran; "
                                       "nothing changed"});
    EXPECT_EQ(read_bytes(card), "theirs");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
}

// Several new files, all or none: a failure at the second one's move removes
// the first and the directory made for them; another directory made earlier
// by someone else stays.
TEST(NewFiles, AFailedMoveRemovesWhatTheBatchMade) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"theirs").c_str(), nullptr));
    testing::FaultyEnv env;
    NewFiles batch("nothing was exported", env);
    // Creates both "out" and "sub" below the directory that already exists, so the rollback has
    // two levels to remove and one to keep.
    ASSERT_TRUE(batch.make_directories(dir / L"theirs" / L"out" / L"sub").has_value());
    ASSERT_TRUE(batch.add(dir / L"theirs" / L"out" / L"sub" / L"a.mcs", bytes_of("a")).has_value());
    ASSERT_TRUE(batch.add(dir / L"theirs" / L"b.mcs", bytes_of("b")).has_value());
    // The action runs before the first move: the failure is the second's.
    env.run_before(testing::Op::RenameNoReplace, [&env] {
        env.run_before(testing::Op::RenameNoReplace,
                       [&env] { env.fail_next(testing::Op::RenameNoReplace, ENOSPC); });
    });
    auto written = batch.commit();
    ASSERT_FALSE(written.has_value());
    const std::string full = os::OsError{ENOSPC}.text();
    EXPECT_EQ(written.error().lines(),
              (std::vector<std::string>{"nothing was exported",
                                        "writing " + display_path(dir / L"theirs" / L"b.mcs"),
                                        "failed to persist temporary file: " + full, full}));
    std::vector<std::wstring> left;
    // Walks the whole tree, so a leftover file, temporary or directory at any depth would add an
    // entry to the list.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        left.push_back(entry.path().lexically_relative(dir.path()).native());
    EXPECT_EQ(left, std::vector<std::wstring>{L"theirs"});
}

TEST(NewFiles, AllAreWrittenUnderNamedTemporaryFiles) {
    TempDir dir;
    NewFiles batch("nothing was exported");
    ASSERT_TRUE(batch.make_directories(dir / L"out").has_value());
    for (const wchar_t* name : {L"a.mcs", L"b.mcs"})
        ASSERT_TRUE(batch.add(dir / L"out" / name, bytes_of("save")).has_value());
    // Adding already writes a temporary file beside each target; the commit then moves them to
    // their final names.
    EXPECT_EQ(temporaries(dir / L"out").size(), 2u);
    auto written = batch.commit();
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(*written, std::vector<std::string>{});
    EXPECT_EQ(read_bytes(dir / L"out" / L"a.mcs"), "save");
    EXPECT_EQ(read_bytes(dir / L"out" / L"b.mcs"), "save");
    // The temporary attribute must not stay on the finished file.
    EXPECT_EQ(attributes(dir / L"out" / L"b.mcs") & FILE_ATTRIBUTE_TEMPORARY, 0u);
    EXPECT_EQ(temporaries(dir / L"out"), std::vector<std::wstring>{});
}

// Devices and directories are not files a card can be written over.
TEST(CheckReplaceable, RefusesDevicesAndDirectories) {
    TempDir dir;
    for (const fs::path& path : {fs::path(L"NUL"), dir.path()}) {
        SCOPED_TRACE(display_path(path));
        auto checked = check_replaceable(path);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().lines(),
                  std::vector<std::string>{display_path(path) +
                                           " is not a regular file; nothing changed"});
    }
}

// A card behind a symbolic link is written through it. Wine makes links
// that lead nowhere, so there this is skipped.
TEST(ReplaceFileAtomically, LinkedCardIsWrittenThroughTheLink) {
    TempDir dir;
    ASSERT_TRUE(CreateDirectoryW((dir / L"real").c_str(), nullptr));
    const fs::path real = dir / L"real" / L"card.srm";
    ASSERT_TRUE(write_bytes(real, "old"));
    const fs::path link = dir / L"link.srm";
    // The flag lets an account without elevation create links where Windows developer mode is on.
    // Elsewhere creation may fail, and the test is skipped with the error code.
    if (!CreateSymbolicLinkW(link.c_str(), real.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "symbolic links cannot be created here (error " << GetLastError() << ")";
    }
    if (read_bytes(link) != "old") GTEST_SKIP() << "symbolic links made here lead nowhere (Wine)";
    auto written = replace_file_atomically(link, bytes_of("new"), bytes_of("old"), kReadBound);
    ASSERT_TRUE(written.has_value()) << written.error().report();
    // Still a link: a move onto the link's own name would have put a regular file there and left
    // the real card old.
    EXPECT_NE(attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(read_bytes(real), "new");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
    EXPECT_EQ(temporaries(dir / L"real"), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace quorvix
