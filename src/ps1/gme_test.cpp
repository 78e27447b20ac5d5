#include "ps1/gme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ps1/builder.h"

namespace quorvix::ps1 {
namespace {

constexpr const char* kMissingMagic =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

Bytes sample_raw() {
    Bytes raw = ps1::blank_card();
    ps1::SaveSpec save;
    save.slots = {0, 3};
    ps1::write_save(raw, save);
    raw.back() = 0x5E;  // so a copy that drops the last byte shows
    return raw;
}

Bytes resized(Bytes bytes, std::size_t length) {
    bytes.resize(length, 0);
    return bytes;
}

TEST(ParseGme, CopiesTheRawCard) {
    Bytes raw = sample_raw();
    Bytes file = ps1::make_gme(raw);
    Result<ParsedGme> gme = parse_gme(file, file.size());
    ASSERT_TRUE(gme) << gme.error().message();
    EXPECT_EQ(gme->card.raw, raw);
    EXPECT_TRUE(gme->warnings.empty());
}

TEST(ParseGme, WrongSize) {
    Bytes gme = ps1::make_gme(sample_raw());
    for (std::size_t length : {std::size_t{0}, std::size_t{131072}, kGmeFileSize - 1,
                               kGmeFileSize + 1}) {
        SCOPED_TRACE(length);
        Result<ParsedGme> parsed = parse_gme(resized(gme, length), length);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(),
                  "not a DexDrive .gme file: expected 134976 bytes, found " + std::to_string(length));
    }
}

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

TEST(ParseGme, MissingSignatureIsAnErrorEvenWithoutMagic) {
    const std::pair<std::uint8_t, std::uint8_t> signatures[] = {{'m', 'c'}, {'M', 0}, {0, 'C'}};
    for (bool with_magic : {true, false}) {
        for (auto [b0, b1] : signatures) {
            SCOPED_TRACE(testing::Message() << with_magic << ' ' << int{b0} << ' ' << int{b1});
            Bytes gme = ps1::make_gme(sample_raw(), with_magic);
            gme[kGmeHeaderSize] = b0;
            gme[kGmeHeaderSize + 1] = b1;
            Result<ParsedGme> parsed = parse_gme(gme, gme.size());
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().message(),
                      "not a DexDrive .gme file: missing MC signature at raw offset");
        }
    }
}

TEST(ParseGme, HeaderMagic) {
    struct Case {
        const char* what;
        std::string magic;  // written over bytes 0..10
        bool warns;
    };
    const Case cases[] = {
        {"exact", "123-456-STD", false},
        {"zeroed", std::string(11, '\0'), true},
        {"lower case", "123-456-std", true},
        {"last byte off", "123-456-STX", true},
        {"first byte off", "023-456-STD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes raw = sample_raw();
        Bytes gme = ps1::make_gme(raw, false);
        std::copy(c.magic.begin(), c.magic.end(), gme.begin());
        gme[11] = 'x';  // the rest of the header is never looked at
        gme[3903] = 0xFF;
        Result<ParsedGme> parsed = parse_gme(gme, gme.size());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->card.raw, raw);
        EXPECT_EQ(parsed->warnings,
                  c.warns ? std::vector<std::string>{kMissingMagic} : std::vector<std::string>{});
    }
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
    };
    const Case cases[] = {
        {"raw image", raw, true, {}},
        {"gme file", gme, true, {}},
        {"headerless gme", ps1::make_gme(raw, false), true, {kMissingMagic}},
        {"gme-sized, MC at 0 and at 3904", gme_starting_with_mc, true, {kMissingMagic}},
        {"raw-sized without MC", raw_without_mc, false, {}},
        {"gme-sized without MC at 3904", gme_without_mc, false, {}},
        {"gme-sized, MC only at 0", gme_without_mc_but_at_zero, false, {}},
        {"empty", {}, false, {}},
        {"one byte", {'M'}, false, {}},
        {"raw plus one", resized(raw, ps1::kCardSize + 1), false, {}},
        {"raw minus one", resized(raw, ps1::kCardSize - 1), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<LoadedCard> loaded = load_raw(c.content, "cards/x.srm");
        if (!c.loads) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(loaded.error().message(),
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
        Result<LoadedCard> loaded = load_import_source(Bytes(length, 0), length, "saves/My Card.gme");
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

}  // namespace
}  // namespace quorvix::ps1
