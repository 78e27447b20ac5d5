#include "ps1/card_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ps1/gme.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

constexpr const char* kMissingMagic =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

// A read stops at kCardReadBound; the refusals name the file's own length.
TEST(CardFileLength, RefusalsStateTheRealLengthOfALongerFile) {
    const Bytes head = resized(ps1::make_gme(sample_raw()), kCardReadBound);
    const std::uint64_t length = 21474836480;  // 20 GiB
    Result<ParsedGme> gme = parse_gme(head, length);
    ASSERT_FALSE(gme);
    EXPECT_EQ(gme.error().message(),
              "not a DexDrive .gme file: expected 134976 bytes, found 21474836480");
    Result<LoadedCard> source = load_import_source(head, length, "big.gme");
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().message(),
              "source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
              "(.srm/.mcd; 131072 bytes starting with MC): found 21474836480 bytes in 'big.gme'");
}

TEST(LoadRaw, DecidesByLengthThenSignature) {
    Bytes raw = sample_raw();
    Bytes gme = ps1::make_gme(raw);
    Bytes gme_starting_with_mc = gme;
    gme_starting_with_mc[0] = 'M';
    gme_starting_with_mc[1] = 'C';
    Bytes raw_without_mc = raw;
    raw_without_mc[0] = 'M';
    raw_without_mc[1] = 'D';
    Bytes gme_without_mc = gme;
    gme_without_mc[kGmeHeaderSize] = 0;
    Bytes gme_without_mc_but_at_zero = gme_without_mc;
    gme_without_mc_but_at_zero[0] = 'M';
    gme_without_mc_but_at_zero[1] = 'C';

    struct Case {
        const char* what;
        Bytes content;
        bool loads;
        std::vector<std::string> warnings;
        CardFileKind kind;
    };
    const Case cases[] = {
        {"raw image", raw, true, {}, CardFileKind::Raw},
        {"gme file", gme, true, {}, CardFileKind::Gme},
        {"headerless gme", ps1::make_gme(raw, false), true, {kMissingMagic}, CardFileKind::Gme},
        {"gme-sized, MC at 0 and at 3904",
         gme_starting_with_mc,
         true,
         {kMissingMagic},
         CardFileKind::Gme},
        {"raw-sized without MC", raw_without_mc, false, {}, CardFileKind::Unknown},
        {"gme-sized without MC at 3904", gme_without_mc, false, {}, CardFileKind::Unknown},
        {"gme-sized, MC only at 0", gme_without_mc_but_at_zero, false, {}, CardFileKind::Unknown},
        {"empty", {}, false, {}, CardFileKind::Unknown},
        {"one byte", {'M'}, false, {}, CardFileKind::Unknown},
        {"raw plus one", resized(raw, ps1::kCardSize + 1), false, {}, CardFileKind::Unknown},
        {"raw minus one", resized(raw, ps1::kCardSize - 1), false, {}, CardFileKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(classify(c.content), c.kind);
        Result<LoadedCard> loaded = load_raw(c.content, "cards/x.srm");
        if (!c.loads) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(
                loaded.error().message(),
                "unsupported card format for 'cards/x.srm': expected a .gme file (134976 "
                "bytes) or a raw memory-card image (.srm/.mcd; 131072 bytes starting with MC)");
            continue;
        }
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->raw.size(), ps1::kCardSize);
        EXPECT_EQ(loaded->warnings, c.warnings);
    }
}

TEST(LoadRaw, GmeYieldsTheEmbeddedCard) {
    Bytes raw = sample_raw();
    Result<LoadedCard> loaded = load_raw(ps1::make_gme(raw), "a.gme");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->raw, raw);
    Result<LoadedCard> direct = load_raw(raw, "a.gme");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->raw, raw);
}

TEST(LoadImportSource, RefusalStatesTheLengthFound) {
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, ps1::kCardSize + 1}) {
        SCOPED_TRACE(length);
        Result<LoadedCard> loaded =
            load_import_source(Bytes(length, 0), length, "saves/My Card.gme");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(),
                  "source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
                  "(.srm/.mcd; 131072 bytes starting with MC): found " +
                      std::to_string(length) + " bytes in 'saves/My Card.gme'");
        EXPECT_EQ(loaded.error().lines().size(), 1u);
    }
}

TEST(LoadImportSource, PassesLoadWarningsOn) {
    Bytes raw = sample_raw();
    Bytes file = ps1::make_gme(raw, false);
    Result<LoadedCard> loaded = load_import_source(file, file.size(), "s.gme");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->raw, raw);
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{kMissingMagic});
}

// copy, install and convert want a raw image by length and signature; the
// editing commands by length alone.
TEST(RawCardTests, LengthAndSignature) {
    const Bytes raw = sample_raw();
    Bytes unsigned_raw = raw;
    unsigned_raw[1] = 'D';
    struct Case {
        const char* what;
        Bytes content;
        bool raw_card;
        bool raw_sized;
    };
    const Case cases[] = {
        {"raw image", raw, true, true},
        {"raw-sized without MC", unsigned_raw, false, true},
        {"gme file", ps1::make_gme(raw), false, false},
        {"raw plus one", resized(raw, kCardSize + 1), false, false},
        {"raw minus one", resized(raw, kCardSize - 1), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_raw_card(c.content), c.raw_card);
        EXPECT_EQ(is_raw_sized(c.content), c.raw_sized);
    }
}

// The bound tells every accepted length from any longer file.
TEST(CardFileFormats, ReadBoundIsOnePastTheLongestRow) {
    std::size_t longest = 0;
    for (const CardFileFormat& format : card_file_formats()) {
        SCOPED_TRACE(format.name);
        EXPECT_LT(format.max_length, kCardReadBound);
        longest = std::max(longest, format.max_length);
    }
    EXPECT_EQ(kCardReadBound, longest + 1);
}

}  // namespace
}  // namespace quorvix::ps1
