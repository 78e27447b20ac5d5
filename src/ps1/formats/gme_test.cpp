#include "ps1/formats/gme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

constexpr const char* kMissingMagic =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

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
    for (std::size_t length :
         {std::size_t{0}, std::size_t{131072}, kGmeFileSize - 1, kGmeFileSize + 1}) {
        SCOPED_TRACE(length);
        Result<ParsedGme> parsed = parse_gme(resized(gme, length), length);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(
            parsed.error().message(),
            "not a DexDrive .gme file: expected 134976 bytes, found " + std::to_string(length));
    }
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
        {"exact", "123-456-STD", false},         {"zeroed", std::string(11, '\0'), true},
        {"lower case", "123-456-std", true},     {"last byte off", "123-456-STX", true},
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

// A file cut after n blocks (1 <= n < 16) is read with the magic as the card
// whose other blocks are zero; every other length is refused as before.
TEST(ParseGme, AFileCutShortHoldsTheBlocksItHas) {
    Bytes raw = sample_raw();  // a save in slots 1 and 4
    const Bytes whole = make_gme(raw);
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{15}}) {
        SCOPED_TRACE(n);
        const std::size_t length = kGmeHeaderSize + (n * kBlockSize);
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(is_gme(file));
        EXPECT_EQ(gme_blocks_held(file), n);
        Result<ParsedGme> parsed = parse_gme(file, file.size());
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->card.blocks_held, n);
        EXPECT_TRUE(parsed->warnings.empty());
        const Bytes expected = resized(resized(raw, n * kBlockSize), kCardSize);
        EXPECT_EQ(parsed->card.raw, expected);
        EXPECT_TRUE(gme_copies_match(file));
    }
    EXPECT_EQ(gme_blocks_held(whole), kBlockCount);

    const Bytes headerless = make_gme(raw, false);
    struct Refused {
        const char* what;
        Bytes content;
    };
    const Refused refused[] = {
        {"no magic", resized(headerless, kGmeHeaderSize + (2 * kBlockSize))},
        {"the header alone", resized(whole, kGmeHeaderSize)},
        {"a block and a byte", resized(whole, kGmeHeaderSize + kBlockSize + 1)},
        {"a byte short of two blocks", resized(whole, kGmeHeaderSize + (2 * kBlockSize) - 1)},
        {"a block too many", resized(whole, kGmeFileSize + kBlockSize)},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(is_gme(r.content));
        EXPECT_EQ(gme_blocks_held(r.content), 0u);
        Result<ParsedGme> parsed = parse_gme(r.content, r.content.size());
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(),
                  "not a DexDrive .gme file: expected 134976 bytes, found " +
                      std::to_string(r.content.size()));
    }
}

TEST(GmeComment, TextOfTheBytesBeforeTheFirstNul) {
    struct Case {
        std::string stored;  // the field's bytes; the rest is NUL
        std::optional<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {std::string("\0after", 6), std::nullopt},
        {"Boss beaten", "Boss beaten"},
        {std::string("two\0words", 9), "two"},
        {"\x83\x51\x81\x5b\x83\x80 \xb1", "\u30b2\u30fc\u30e0 \uff71"},  // ゲーム ｱ
        {"caf\xc3\xa9", "caf\uff83\uff69"},  // UTF-8 that is Shift_JIS too: as Shift_JIS
        {"ok\x81\xff!", "ok\ufffd\ufffd!"},  // neither: each invalid byte one U+FFFD
        {std::string(256, 'x'), std::string(256, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Bytes file = make_gme(sample_raw());
        const Bytes stored(c.stored.begin(), c.stored.end());
        set_gme_comment(file, 4, stored);
        EXPECT_EQ(gme_comment_text(file, 4), c.shown);
        EXPECT_EQ(gme_comment_text(file, 3), std::nullopt);
    }
}

}  // namespace
}  // namespace quorvix::ps1
