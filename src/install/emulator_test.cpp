/*
 * Checks the naming, detection and multi-disc rules on made-up paths and titles, without creating
 * a file. The table tests loop over rows of input and expected result, and SCOPED_TRACE adds the
 * row's input to a failure message so that the row can be found. Refusals are compared line by
 * line through error().lines(), with the outermost context first, so a change of wording in the
 * code has to be made here too.
 */
#include "install/emulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

// Covers the two-way choices for both emulators, and the slot when it is given, missing and at its
// largest.
TEST(Emulator, NamesExtensionsAndNewCardFileNames) {
    EXPECT_EQ(display_name(Emulator::RetroArch), "RetroArch");
    EXPECT_EQ(display_name(Emulator::DuckStation), "DuckStation");
    EXPECT_EQ(card_extension(Emulator::RetroArch), "srm");
    EXPECT_EQ(card_extension(Emulator::DuckStation), "mcd");

    // RetroArch names carry no slot, so 3 and no slot at all must give the same file name.
    EXPECT_EQ(new_card_file_name(Emulator::RetroArch, "Sample (USA)", 3), "Sample (USA).srm");
    EXPECT_EQ(new_card_file_name(Emulator::RetroArch, "Sample (USA)", std::nullopt),
              "Sample (USA).srm");
    EXPECT_EQ(new_card_file_name(Emulator::DuckStation, "Sample (USA)", std::nullopt),
              "Sample (USA)_1.mcd");
    // 4294967295 is the largest 32-bit value; it has to be printed in full and unsigned.
    EXPECT_EQ(new_card_file_name(Emulator::DuckStation, "Sample (USA)", 4294967295u),
              "Sample (USA)_4294967295.mcd");
}

// The rows pair each word as a whole component with near misses that only contain it, such as
// "mymemcards" and "memcards.bak".
TEST(DetectEmulator, LooksForWholeComponentsIgnoringAsciiCase) {
    struct Case {
        const char* path;
        Emulator emu;
    };
    // "MemCards/.." counts for DuckStation because the components are compared as they stand,
    // without resolving the "..". The empty path has no component to compare and falls through to
    // RetroArch.
    static const Case kCases[] = {
        {"/home/u/.local/share/duckstation/memcards", Emulator::DuckStation},
        {"/emu/DuckStation/cards", Emulator::DuckStation},
        {"emu/MEMCARDS/", Emulator::DuckStation},
        {"./memcards", Emulator::DuckStation},
        {"memcards", Emulator::DuckStation},
        {"MemCards/..", Emulator::DuckStation},
        {"/home/u/.config/retroarch/saves", Emulator::RetroArch},
        {"/emu/duckstation-portable/cards", Emulator::RetroArch},
        {"/emu/duckstation-1.0/cards", Emulator::RetroArch},
        {"/emu/mymemcards", Emulator::RetroArch},
        {"/emu/memcards.bak", Emulator::RetroArch},
        {".", Emulator::RetroArch},
        {"", Emulator::RetroArch},
        // Only "/" separates components here; a backslash is part of a name.
        {"D:\\emu\\memcards", Emulator::RetroArch},
        // Non-ASCII letters are not folded: "İ" is not "i".
        {"/emu/duckstat\xC4\xB0on", Emulator::RetroArch},
        {"/emu/memcards\xFF", Emulator::RetroArch},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(detect_emulator(fs::path(c.path)), c.emu);
    }
}

// Covers stems that split cleanly, and two whose text after the last "_" or before it breaks the
// convention.
TEST(ParseCardFileName, SplitsBaseAndSlot) {
    struct Case {
        const char* stem;
        // Null marks a stem that must be refused with the convention message; its slot is then not
        // looked at.
        const char* base;
        std::optional<std::uint32_t> slot;
    };
    // "_007" shows that leading zeros do not count. "Sample (USA)_2a" has no slot, so the whole
    // stem is the name and fails for not ending with ")". "Sample (USA)_x_1" does have slot 1, but
    // the name left over, "Sample (USA)_x", fails in the same way.
    static const Case kCases[] = {
        {"Sample Quest (USA)", "Sample Quest (USA)", std::nullopt},
        {"Sample Quest (USA)_2", "Sample Quest (USA)", 2},
        {"Sample Quest (USA)_007", "Sample Quest (USA)", 7},
        {"Sample Quest (USA)_4294967295", "Sample Quest (USA)", 4294967295u},
        {"Sample Quest (USA) (Disc 1)", "Sample Quest (USA) (Disc 1)", std::nullopt},
        {"Sample_2 (USA)", "Sample_2 (USA)", std::nullopt},
        {"Sample (USA)_2a", nullptr, std::nullopt},
        {"Sample (Europe, Australia)", "Sample (Europe, Australia)", std::nullopt},
        {"Sample ((USA)", "Sample ((USA)", std::nullopt},
        {"Sample (USA)_x_1", nullptr, std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stem);
        auto parsed = parse_card_file_name(c.stem);
        if (c.base == nullptr) {
            // ASSERT leaves the test when a value came back, so error() is not read on a success.
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(
                parsed.error().lines(),
                std::vector<std::string>{"filename must use 'GAMENAME (REGIONCODE)' convention"});
            continue;
        }
        ASSERT_TRUE(parsed.has_value()) << parsed.error().report();
        EXPECT_EQ(parsed->base, c.base);
        EXPECT_EQ(parsed->slot, c.slot);
    }
}

// Each row names the complete error, so a context line too many or too few fails as well.
TEST(ParseCardFileName, RefusesBadSlotsAndNamesOffTheConvention) {
    const std::vector<std::string> kConvention = {
        "filename must use 'GAMENAME (REGIONCODE)' convention"};
    struct Case {
        const char* stem;
        std::vector<std::string> lines;
    };
    // 4294967296 is one more than the largest slot. "_000099999999999" is quoted with its zeros,
    // since the message repeats the digits as they were given. The rows from " (USA)" on leave the
    // game name blank, the region blank, or the closing parenthesis out; the ideographic space in
    // one of them counts as white space.
    const Case kCases[] = {
        {"Sample (USA)_4294967296",
         {"invalid memory-card slot suffix '_4294967296'",
          "number too large to fit in target type"}},
        {"Sample (USA)_000099999999999",
         {"invalid memory-card slot suffix '_000099999999999'",
          "number too large to fit in target type"}},
        {"Sample (USA)_0", {"memory-card slot number must be greater than zero"}},
        {"Sample (USA)_00", {"memory-card slot number must be greater than zero"}},
        // The slot is checked before the name: a bad slot wins over a bad name.
        {"sample_0", {"memory-card slot number must be greater than zero"}},
        // 3 is the slot, and "Sample (USA)_2" does not end with ")".
        {"Sample (USA)_2_3", kConvention},
        // Nothing after the last "_": no slot, so "_" ends the name part.
        {"Sample (USA)_", kConvention},
        {"sample", kConvention},
        {"Sample(USA)", kConvention},
        {"Sample (USA) rev A", kConvention},
        {" (USA)", kConvention},
        {" \t (USA)", kConvention},
        {"\xE3\x80\x80 (USA)", kConvention},
        {"Sample ( )", kConvention},
        {"Sample ()", kConvention},
        {"Sample (", kConvention},
        {"", kConvention},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stem);
        auto parsed = parse_card_file_name(c.stem);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().lines(), c.lines);
    }
}

// Each source is named for both emulators, because parsing does not depend on the emulator and
// only the last step differs.
TEST(NewCardPath, FollowsEachEmulatorsNamingRule) {
    struct Case {
        const char* source;
        // Null when the source must be refused, which then holds for both emulators.
        const char* retroarch;
        const char* duckstation;
    };
    // The source's extension is dropped even when it belongs to the other emulator, and a slot
    // survives only in the DuckStation name: "_007" comes back as "_7", and no slot as "_1". In
    // "Sample v1.1 (USA).card.srm" the stem still ends in ".card", so the name does not end with
    // ")".
    static const Case kCases[] = {
        {"Sample Quest (USA).mcd", "saves/Sample Quest (USA).srm",
         "saves/Sample Quest (USA)_1.mcd"},
        {"Sample Quest (USA)_2.srm", "saves/Sample Quest (USA).srm",
         "saves/Sample Quest (USA)_2.mcd"},
        {"/cards/Sample Quest (USA)_007.mcd", "saves/Sample Quest (USA).srm",
         "saves/Sample Quest (USA)_7.mcd"},
        {"Sample Quest (USA) (Disc 2).gme", "saves/Sample Quest (USA) (Disc 2).srm",
         "saves/Sample Quest (USA) (Disc 2)_1.mcd"},
        {"Sample Quest (USA)", "saves/Sample Quest (USA).srm", "saves/Sample Quest (USA)_1.mcd"},
        // Only the last extension goes.
        {"Sample v1.1 (USA).card.srm", nullptr, nullptr},
        {"Sample v1.1 (USA).srm", "saves/Sample v1.1 (USA).srm", "saves/Sample v1.1 (USA)_1.mcd"},
        // Bytes that are not UTF-8 become U+FFFD in the new name.
        {"Caf\xE9 (USA).srm", "saves/Caf\xEF\xBF\xBD (USA).srm",
         "saves/Caf\xEF\xBF\xBD (USA)_1.mcd"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.source);
        auto ra = new_card_path(c.source, "saves", Emulator::RetroArch);
        auto ds = new_card_path(c.source, "saves", Emulator::DuckStation);
        if (c.retroarch == nullptr) {
            EXPECT_FALSE(ra.has_value());
            EXPECT_FALSE(ds.has_value());
            continue;
        }
        ASSERT_TRUE(ra.has_value()) << ra.error().report();
        ASSERT_TRUE(ds.has_value()) << ds.error().report();
        // Comparing native() checks the exact text, separator included, where comparing paths
        // would go component by component.
        EXPECT_EQ(ra->native(), c.retroarch);
        EXPECT_EQ(ds->native(), c.duckstation);
    }
}

// The parse error must stay the last line, below a context line that gives the whole source path
// and not just the stem that was parsed.
TEST(NewCardPath, WrapsTheParseErrorWithTheSourcePath) {
    auto bad_slot = new_card_path("in/Sample Quest (USA)_0.srm", "saves", Emulator::RetroArch);
    ASSERT_FALSE(bad_slot.has_value());
    EXPECT_EQ(bad_slot.error().lines(),
              (std::vector<std::string>{
                  "cannot create a new card from 'in/Sample Quest (USA)_0.srm'; rename it to "
                  "'GAMENAME (REGIONCODE).srm' or 'GAMENAME (REGIONCODE)_SLOT.mcd'",
                  "memory-card slot number must be greater than zero"}));

    // The same hint with both file-name forms is expected for DuckStation, as the context does not
    // vary with the emulator.
    auto bad_name = new_card_path("sample.srm", "saves", Emulator::DuckStation);
    ASSERT_FALSE(bad_name.has_value());
    EXPECT_EQ(
        bad_name.error().lines(),
        (std::vector<std::string>{"cannot create a new card from 'sample.srm'; rename it to "
                                  "'GAMENAME (REGIONCODE).srm' or 'GAMENAME (REGIONCODE)_SLOT.mcd'",
                                  "filename must use 'GAMENAME (REGIONCODE)' convention"}));
}

// These sources are turned down before parsing, so the error has one line and no renaming hint.
TEST(NewCardPath, RefusesASourceWithoutFileName) {
    // The empty path, "cards/" and "/" have an empty last component; "." and "cards/.." end in a
    // directory name.
    for (const char* source : {"", "cards/", "/", ".", "cards/.."}) {
        SCOPED_TRACE(source);
        auto path = new_card_path(source, "saves", Emulator::RetroArch);
        ASSERT_FALSE(path.has_value());
        EXPECT_EQ(path.error().lines(),
                  std::vector<std::string>{std::string("source has no file name: ") + source});
    }
}

// Three things decide a row: what stands before the word, what white space follows it, and whether
// a digit comes next.
TEST(IsMultiDisc, NeedsTheWholeWordFollowedByADigit) {
    struct Case {
        const char* title;
        bool multi;
    };
    // "CD-Disc 1" counts because "-" is no letter, while the "y" in "MyDisc 1" rules that one out.
    // "Disc One" and "Disc I" have a number but no digit. In "MyDisk Disc 1" the search for "disk"
    // finds nothing that counts, and the search for "disc" does.
    static const Case kCases[] = {
        {"Sample Quest (Disc 1)", true},
        {"Sample Quest Disc2", true},
        {"SAMPLE DISK 3", true},
        {"Sample CD-Disc 1", true},
        {"Sample Disc\xE3\x80\x80"
         "1",
         true},  // ideographic space
        {"Sample Disc \t 2", true},
        {"disc1", true},
        {"Sample Quest (USA) (Disc 2)", true},
        {"\xC3\xA9"
         "disc 1",
         true},  // a non-ASCII letter before is fine
        {"Sample (Discworld 2)", false},
        {"Sample MyDisc 1", false},
        {"Sample Disc One", false},
        {"Sample Disc I", false},
        {"Sample Disc", false},
        {"Sample Disc  ", false},
        {"Sample Dis 1", false},
        {"Sample Disc\xC2\xAD"
         "1",
         false},  // soft hyphen is not white space
        {"", false},
        // The first occurrence does not count, a later one does.
        {"Discworld Disc 2", true},
        {"MyDisk Disc 1", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(is_multi_disc(c.title), c.multi);
    }
}

// Compares the complete line for each emulator, closing line end included, because the advice is
// opposite: copy the card by hand for RetroArch, leave it alone for DuckStation.
TEST(MultiDiscWarning, GivesEachEmulatorsAdvice) {
    EXPECT_EQ(multi_disc_warning("Sample (USA) (Disc 1)", Emulator::RetroArch),
              "warning: 'Sample (USA) (Disc 1)' looks like a multi-disc title; RetroArch uses one "
              ".srm per disc, so when you reach the next disc, manually copy this card and rename "
              "it for that disc.\n");
    EXPECT_EQ(multi_disc_warning("Sample (USA) (Disc 1)", Emulator::DuckStation),
              "warning: 'Sample (USA) (Disc 1)' looks like a multi-disc title; DuckStation shares "
              "one .mcd across all discs, so the disc suffix in this name is not required, and no "
              "manual copy is needed between discs.\n");
}

}  // namespace
}  // namespace quorvix::install
