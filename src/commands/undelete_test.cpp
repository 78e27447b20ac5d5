/*
 * Runs the undelete command on files in a temporary directory and compares their bytes afterwards.
 * Both tests start from a card with one deleted two-block save: one restores it, the other checks
 * that a wrong container and a wrong slot are refused with the file unchanged.
 */
#include "commands/undelete.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
namespace {

namespace fs = std::filesystem;

Bytes card_with_deleted_save() {
    Bytes card = ps1::blank_card();
    ps1::write_save(card, ps1::named_save("GONE0001", {2, 7}, true));
    return card;
}

TEST(UndeleteCommand, RewritesTheCardInPlace) {
    test::TempDir temp;
    const fs::path card = temp / "card.mcd";
    test::write_file(card, card_with_deleted_save());
    Result<void> done = run(Undelete{os::path_string(card), "3"});
    ASSERT_TRUE(done) << done.error().report();
    // The blocks written as {2, 7} here are slots 3 and 8 to the command. 0x51 marks the first
    // block of a save in use and 0x53 its last; each changed directory frame needs a new checksum.
    Bytes expected = card_with_deleted_save();
    expected[ps1::frame_offset(2)] = 0x51;
    expected[ps1::frame_offset(7)] = 0x53;
    ps1::fix_checksum(expected, 2);
    ps1::fix_checksum(expected, 7);
    EXPECT_TRUE(test::read_file(card) == expected);
}

TEST(UndeleteCommand, RefusalsLeaveTheCardAsItWas) {
    test::TempDir temp;
    const struct {
        const char* name;
        Bytes content;
        const char* target;
        const char* message_start;
    } cases[] = {
        {"card.psx", ps1::make_psx_card(card_with_deleted_save()), "3",
         "undelete target must be a raw .srm/.mcd memory-card image (131072 bytes); refusing to "
         "modify"},
        {"card.srm", card_with_deleted_save(), "8", "no deleted save starts at slot 8"},
    };
    // Slot 8 does hold a block of the deleted save, but its second one, and a save is restored
    // only from its first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path card = temp / c.name;
        test::write_file(card, c.content);
        Result<void> done = run(Undelete{os::path_string(card), c.target});
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().message().starts_with(c.message_start)) << done.error().message();
        EXPECT_TRUE(test::read_file(card) == c.content);
    }
}

}  // namespace
}  // namespace quorvix::commands
