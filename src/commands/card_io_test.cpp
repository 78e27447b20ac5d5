#include "commands/card_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ps1/card_file.h"
#include "ps1/formats/gme.h"
#include "safe_file.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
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
    for (std::uintmax_t size : {std::uintmax_t{ps1::kGmeFileSize},
                                std::uintmax_t{ps1::kGmeFileSize} + 1, std::uintmax_t{4} << 30}) {
        SCOPED_TRACE(size);
        fs::resize_file(card, size);
        auto file = read_bounded(card, ps1::kCardReadBound);
        ASSERT_TRUE(file) << file.error().report();
        EXPECT_EQ(file->bytes.size(), std::min<std::uintmax_t>(size, ps1::kGmeFileSize + 1));
        EXPECT_EQ(file->length, size);
        EXPECT_EQ(file->bytes[1], 'C');
    }
}

TEST_F(CardFileTest, FailureNamesThePath) {
    auto file = read_bounded(dir_ / "missing.srm", ps1::kCardReadBound);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), "reading " + display_path(dir_ / "missing.srm"));
    EXPECT_EQ(file.error().lines().size(), 2u);
}

// Only a 131072-byte image that starts with "MC" is raw; its kind never
// follows from a name.
TEST(IsRawCard, LengthAndSignature) {
    struct Case {
        std::size_t size;
        const char* start;
        bool raw;
    };
    const Case cases[] = {
        {ps1::kCardSize, "MC", true},
        {ps1::kCardSize, "Mc", false},
        {ps1::kCardSize, "\0C", false},
        {ps1::kCardSize - 1, "MC", false},
        {ps1::kCardSize + 1, "MC", false},
        {ps1::kGmeFileSize, "MC", false},  // a DexDrive file, even one that starts like a card
        {2, "MC", false},
        {0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.start);
        Bytes content(c.size, 0);
        std::copy_n(c.start, std::min<std::size_t>(c.size, 2), content.begin());
        EXPECT_EQ(ps1::is_raw_card(content), c.raw);
    }
}

// copy and install move whole raw cards: a DexDrive file, or a raw-sized
// file without the signature, is refused for the role before any parsing.
TEST_F(CardFileTest, RawCardForARole) {
    Bytes card = ps1::blank_card();
    ps1::write_save(card, ps1::named_save("SAVE0001", {0, 1}));
    Bytes unsigned_card = card;
    unsigned_card[0] = 0;
    const std::string refusal =
        "install source must be a raw .srm/.mcd memory-card image (131072 bytes starting with MC)";
    struct Case {
        const char* name;
        Bytes content;
        std::string error;  // empty: read, with the card's one save
    };
    const Case cases[] = {
        {"card.srm", card, ""},
        {"card.gme", ps1::make_gme(card), refusal},
        {"unsigned.srm", unsigned_card, refusal},
        {"short.srm", Bytes(card.begin(), card.end() - 1), refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.content.data()),
                   static_cast<std::streamsize>(c.content.size()));
        auto read = read_raw_card(path, "install");
        if (c.error.empty()) {
            ASSERT_TRUE(read) << read.error().report();
            EXPECT_EQ(read->content, c.content);
            EXPECT_EQ(read->summary.saves.size(), 1u);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().report(), c.error);
        }
    }
    auto missing = read_raw_card(dir_ / "missing.srm", "copy");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "reading " + display_path(dir_ / "missing.srm"));
}

}  // namespace
}  // namespace quorvix::commands
