/*
 * Tests the choice of a copy's destination: a directory takes the source's file name, any other
 * path is used as given, and a source without a usable name is refused.
 */
#include "install/card_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_dir.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

TEST(ResolveCopyDestination, DirectoriesTakeTheSourceFileName) {
    const test::TempDir temp;
    const fs::path& dir = temp.path();
    fs::create_directory(dir / "out");

    struct Case {
        fs::path dest;
        fs::path source;
        fs::path expected;
    };
    const Case cases[] = {
        {".", "saves/Game (USA).srm", "./Game (USA).srm"},
        {dir / "out", "Game (USA).srm", dir / "out" / "Game (USA).srm"},
        {dir / "out/", "a/b.mcd", dir / "out/b.mcd"},
        {dir / "new.srm", "saves/Game (USA).srm", dir / "new.srm"},  // not a directory: the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest.string());
        auto got = resolve_copy_destination(c.dest, c.source);
        ASSERT_TRUE(got) << got.error().report();
        // Native strings are compared because path equality goes by component and would miss a
        // doubled separator: "out/" joined with "b.mcd" must read "out/b.mcd".
        EXPECT_EQ(got->native(), c.expected.native());
    }
}

TEST(ResolveCopyDestination, SourceWithoutFileName) {
    // filename() is empty for "saves/" and "/", but gives ".." for "..", so an emptiness test
    // alone would miss the second.
    for (const char* source : {"saves/", "..", "/"}) {
        SCOPED_TRACE(source);
        auto got = resolve_copy_destination(".", source);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), std::string("copy source has no file name: ") + source);
    }
}

}  // namespace
}  // namespace quorvix::install
