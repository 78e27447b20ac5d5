/*
 * Checks the file helpers against the real file system: that a temporary directory is fresh and
 * vanishes with its contents, that written bytes come back unchanged, and that the current
 * directory is put back. Inner scopes end the guarded objects early, so the tests can look at what
 * their destructors left behind.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quorvix::test {
namespace {

TEST(TempDir, IsFreshEmptyAndOwnedByItsTest) {
    const TempDir a;
    const TempDir b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    EXPECT_EQ(a / "x", a.path() / "x");
    EXPECT_EQ(a.path(), fs::temp_directory_path() / a.path().filename());
}

// Whatever a test leaves behind goes, what a link leads to outside stays.
TEST(TempDir, RemovesEverythingItHoldsButNothingALinkLeadsTo) {
    // Declared before the inner scope so that it outlives `dir` and can show whether the cleanup
    // followed a link.
    const TempDir outside;
    write_file(outside / "kept", "kept");
    fs::path path;
    {
        const TempDir dir;
        path = dir.path();
        fs::create_directories(dir / "a" / "b");
        write_file(dir / "a" / "b" / "card.srm", "card");
        write_file(dir / "read-only", "x");
        fs::permissions(dir / "read-only", fs::perms::owner_read);
        // Comes after the files below "a" are written, since a directory without permissions would
        // refuse them.
        fs::permissions(dir / "a", fs::perms::none);
        std::error_code ec;
        // The error is ignored because some systems, such as Windows without the needed privilege,
        // refuse to create links; the other checks still count there.
        fs::create_symlink(outside / "kept", dir / "link", ec);
        fs::create_directory_symlink(outside.path(), dir / "dirlink", ec);
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_text(outside / "kept"), "kept");
}

TEST(FileHelpers, WriteReplacesAndReadGivesTheBytesBack) {
    const TempDir dir;
    // Zero, CR, LF and 0x1A are bytes that text mode or C strings can alter or stop at.
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, '\r', '\n', 0x1A, 'M', 'C'};
    // Longer than the second content, so a write that failed to truncate would leave a tail.
    write_file(dir / "f", "a much longer first content");
    write_file(dir / "f", bytes);
    EXPECT_EQ(read_file(dir / "f"), bytes);
    EXPECT_EQ(read_text(dir / "f"), std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(read_file(dir / "missing").empty());
    EXPECT_THROW(write_file(dir / "no" / "such" / "dir", "x"), fs::filesystem_error);
}

TEST(InDirectory, ChangesTheCurrentDirectoryForItsLife) {
    const TempDir dir;
    const fs::path before = fs::current_path();
    {
        const InDirectory in(dir.path());
        // Compares the directories themselves, because the system may report the path with its
        // symbolic links resolved.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), dir.path()));
    }
    EXPECT_EQ(fs::current_path(), before);
}

}  // namespace
}  // namespace quorvix::test
