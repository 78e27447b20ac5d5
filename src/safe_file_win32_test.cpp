#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "os.h"
#include "safe_file.h"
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

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Paths on a drive that does not exist: only the comparison of the spellings
// can make them equal.
TEST(SameFile, ComparesWindowsSpellingsWithoutTheFileSystem) {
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
        SCOPED_TRACE(os::path_string(c.a) + " / " + os::path_string(c.b));
        EXPECT_EQ(same_file(c.a, c.b), c.same);
        EXPECT_EQ(same_file(c.b, c.a), c.same);
    }
}

TEST(SameFile, BareNameAndDotBackslashNameAgreeOnlyWhenTheFileExists) {
    TempDir dir;
    InDirectory here(dir.path());
    EXPECT_FALSE(same_file(L"card.srm", L".\\card.srm"));
    ASSERT_TRUE(write_bytes(dir / L"card.srm", "x"));
    EXPECT_TRUE(same_file(L"card.srm", L".\\card.srm"));
    EXPECT_TRUE(same_file(L"card.srm", dir / L"card.srm"));
    EXPECT_FALSE(same_file(L"card.srm", L".\\other.srm"));
}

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
    ASSERT_TRUE(SetFileAttributesW(card.c_str(), FILE_ATTRIBUTE_READONLY));
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"));
    ASSERT_FALSE(written.has_value());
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

TEST(WriteTempThenPersist, MissingDirectoryFailsAtCreationWithTheWindowsText) {
    TempDir dir;
    const fs::path target = dir / L"nodir" / L"card.srm";
    auto written = replace_file_atomically(target, bytes_of("card"), bytes_of("old"));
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
    EXPECT_TRUE(lines[1].starts_with(missing + " at path \"" + where + "\\\\.tmp")) << lines[1];
    EXPECT_EQ(lines[2], missing);
}

TEST(WriteTempThenPersist, TakenTemporaryNamesAreDrawnAgain) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L".tmpAAAAAA", "someone else's"));
    int calls = 0;
    os::testing::set_random_source([&](std::span<std::uint8_t> out) {
        for (std::uint8_t& b : out) b = calls == 0 ? 0 : 1;  // "AAAAAA", then "BBBBBB"
        ++calls;
    });
    auto written = write_temp_then_persist(dir / L"card.srm", bytes_of("card"), "creating",
                                           Replacing::anything());
    os::testing::reset();
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(read_bytes(dir / L"card.srm"), "card");
    EXPECT_EQ(read_bytes(dir / L".tmpAAAAAA"), "someone else's");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{L".tmpAAAAAA"});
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
    ASSERT_TRUE(CreateHardLinkW((dir / L"other.srm").c_str(), card.c_str(), nullptr));
    auto checked = check_replaceable(card);
    ASSERT_TRUE(checked.has_value()) << checked.error().report();
    EXPECT_EQ(*checked,
              std::vector<std::string>{display_path(card) +
                                       " has 1 other hard link(s); they keep the old content"});
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"));
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(read_bytes(card), "new");
    EXPECT_EQ(read_bytes(dir / L"other.srm"), "old");
}

TEST(ReplaceFileAtomically, ACardChangedMeanwhileIsLeftAlone) {
    TempDir dir;
    const fs::path card = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(card, "old"));
    os::testing::run_before(os::testing::Op::Sync, [&] { write_bytes(card, "theirs"); });
    auto written = replace_file_atomically(card, bytes_of("new"), bytes_of("old"));
    os::testing::reset();
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().lines(),
              std::vector<std::string>{display_path(card) +
                                       " was changed by another program while this command ran; "
                                       "nothing changed"});
    EXPECT_EQ(read_bytes(card), "theirs");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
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
    if (!CreateSymbolicLinkW(link.c_str(), real.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "symbolic links cannot be created here (error " << GetLastError() << ")";
    }
    if (read_bytes(link) != "old") GTEST_SKIP() << "symbolic links made here lead nowhere (Wine)";
    auto written = replace_file_atomically(link, bytes_of("new"), bytes_of("old"));
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_NE(attributes(link) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(read_bytes(real), "new");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::wstring>{});
    EXPECT_EQ(temporaries(dir / L"real"), std::vector<std::wstring>{});
}

}  // namespace
}  // namespace quorvix
