/*
 * Checks the candidate list offered for completing a save argument, as exact tab-separated text.
 * Cards are built in memory from save specs; one group of tests parses them and calls
 * save_candidates() directly, the other writes files to a temporary directory and goes through
 * complete_saves(). A line holds the text to insert, a tab, then its description.
 */
#include "commands/complete_saves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
namespace {

namespace fs = std::filesystem;

// Slots are zero-based here, while the candidates count from one: {0} is offered as 1.
ps1::SaveSpec save(std::string product, std::string identifier, std::vector<std::size_t> slots,
                   const std::string& title = "", bool deleted = false) {
    ps1::SaveSpec spec = ps1::named_save(std::move(identifier), std::move(slots), deleted);
    spec.product_code = std::move(product);
    spec.title = ps1::title_bytes(title);
    return spec;
}

// Names a shell would run or split if it took them as code, a name that
// reads as a slot number, a name two saves carry, a deleted save and a title
// that would drive the terminal.
Bytes awkward_card() {
    Bytes card = ps1::blank_card();
    ps1::write_save(card, save("SLUS-00001", "SAVE0001", {0}, "Quest"));
    ps1::write_save(card, save("$(touch x", ")'q\"`\\;", {1, 4}, "Q\x1b[2Jx"));
    ps1::write_save(card, save("SLUS 00002", "A B", {2}));
    ps1::write_save(card, save("SLUS-00001", "SAVE0001", {3}, "Copy"));
    ps1::write_save(card, save("SLUS-00003", "GONE", {5}, "Gone", true));
    // With product code and identifier empty, the region alone makes up the name, so the save is
    // called 12.
    ps1::SaveSpec digits = save("", "", {6});
    digits.region = "12";
    ps1::write_save(card, digits);
    return card;
}

TEST(SaveCandidates, SlotNumbersThenTheNamesThatSelectASave) {
    auto summary = ps1::parse_raw(awkward_card());
    ASSERT_TRUE(summary) << summary.error().report();
    // The save in slots {1, 4} appears once, under its first slot, as 2. The second SAVE0001 gets
    // a number line, 4, but no name line, since that name already stands for slot 1. The save
    // named 12 is offered only as 7.
    EXPECT_EQ(save_candidates(*summary),
              "1\tBASLUS-00001SAVE0001 \u2014 Quest\n"
              "2\tBA$(touch x)'q\"`\\; \u2014 Q\u241b[2Jx\n"
              "3\tBASLUS 00002A B\n"
              "4\tBASLUS-00001SAVE0001 \u2014 Copy\n"
              "6\tBASLUS-00003GONE \u2014 Gone (deleted)\n"
              "7\t12\n"
              "BASLUS-00001SAVE0001\tslot 1 \u2014 Quest\n"
              "BA$(touch x)'q\"`\\;\tslot 2 \u2014 Q\u241b[2Jx\n"
              "BASLUS 00002A B\tslot 3\n"
              "BASLUS-00003GONE\tslot 6 \u2014 Gone (deleted)\n");
}

TEST(SaveCandidates, ABlankCardHasNone) {
    auto summary = ps1::parse_raw(ps1::blank_card());
    ASSERT_TRUE(summary);
    EXPECT_EQ(save_candidates(*summary), "");
}

TEST(CompleteSaves, ReadsAnyCardFileAndNothingElse) {
    test::TempDir temp;
    Bytes card = ps1::blank_card();
    ps1::write_save(card, save("SLUS-00001", "SAVE0001", {0}, "Quest"));
    const std::string expected =
        "1\tBASLUS-00001SAVE0001 \u2014 Quest\nBASLUS-00001SAVE0001\tslot 1 \u2014 Quest\n";
    test::write_file(temp / "card.srm", card);
    test::write_file(temp / "card.gme", ps1::make_gme(card));
    test::write_file(temp / "notes.txt", "not a card");
    fs::create_directory(temp / "dir");
    EXPECT_EQ(complete_saves(os::path_string(temp / "card.srm")), expected);
    EXPECT_EQ(complete_saves(os::path_string(temp / "card.gme")), expected);
    // Input that yields no card gives an empty list, not an error.
    for (const char* name : {"notes.txt", "dir", "missing.srm"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(complete_saves(os::path_string(temp / name)), "");
    }
}

}  // namespace
}  // namespace quorvix::commands
