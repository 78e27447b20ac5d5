#include "card_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "ps1/gme.h"
#include "safe_file.h"
#include "testing/temp_dir.h"

namespace quorvix {
namespace {

namespace fs = std::filesystem;

class CardFileTest : public ::testing::Test {
  protected:
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

// The read stops one byte past the longest card file, which tells every
// accepted length from any longer file; the length is the file's own.
TEST_F(CardFileTest, ReadsOneBytePastTheLongestCardFile) {
    const fs::path card = dir_ / "card.gme";
    std::ofstream(card, std::ios::binary) << "MC";
    for (std::uintmax_t size : {std::uintmax_t{ps1::kGmeFileSize}, std::uintmax_t{ps1::kGmeFileSize} + 1,
                                std::uintmax_t{4} << 30}) {
        SCOPED_TRACE(size);
        fs::resize_file(card, size);
        auto file = read_card_file(card);
        ASSERT_TRUE(file) << file.error().report();
        EXPECT_EQ(file->bytes.size(), std::min<std::uintmax_t>(size, ps1::kGmeFileSize + 1));
        EXPECT_EQ(file->length, size);
        EXPECT_EQ(file->bytes[1], 'C');
    }
}

TEST_F(CardFileTest, FailureNamesThePath) {
    auto file = read_card_file(dir_ / "missing.srm");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "reading " + display_path(dir_ / "missing.srm"));
    EXPECT_EQ(file.error().lines().size(), 2u);
}

}  // namespace
}  // namespace quorvix
