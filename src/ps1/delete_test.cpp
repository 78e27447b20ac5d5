/*
 * Checks deletion by building a small card in memory, running delete_save on it and comparing the
 * result with an image that with_formatted clears on its own. The comparison covers the whole
 * card, so a change outside the removed slots fails just as a missing one does. Targets are
 * 1-based, as a user types them, while the builder calls and the reports are 0-based: target "3"
 * is slot index 2. The later tests loop, damage or cut the card to pin which faults stop a
 * deletion.
 */
#include "ps1/delete.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// Slot 1 free; slots 3-4 a two-block save; slot 6 a deleted save; slots 8
// and 11 two saves of the same name; slot 10 a save named "-1"; slot 13 an
// orphaned middle frame.
Bytes fixture_card() {
    Bytes card = blank_card();
    write_save(card, named_save("SAVE0001", {2, 3}));
    write_save(card, named_save("DEAD", {5}, true));
    // Both twins come from one spec with just the slot and fill changed, so deleting by name has
    // to choose between them; the table expects index 7, not 10.
    SaveSpec twin = named_save("TWIN", {7});
    write_save(card, twin);
    twin.slots = {10};
    twin.fill = 0x11;
    write_save(card, twin);
    SaveSpec odd;
    odd.region = "";
    odd.product_code = "";
    // Looks like a number, but a minus sign is not part of a slot number, so target "-1" has to
    // match this name.
    odd.identifier = "-1";
    odd.slots = {9};
    write_save(card, odd);
    // No frame links to index 12 and it is not a first frame, so target 13 is refused.
    set_frame(card, 12, 0x52, 0xFF);
    return card;
}

// The input with the given slots formatted, the only change a deletion may make.
Bytes with_formatted(Bytes card, const std::vector<std::size_t>& slots) {
    // Works on its own copy of the card. A slot listed twice ends up the same as one listed once.
    for (std::size_t s : slots) {
        std::size_t frame = frame_offset(s);
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(frame), kFrameSize, 0);
        card[frame] = 0xA0;
        card[frame + 8] = 0xFF;
        card[frame + 9] = 0xFF;
        // The checksum is the XOR of bytes 0 to 126: 0xA0 ^ 0xFF ^ 0xFF = 0xA0, as the two link
        // bytes cancel out.
        card[frame + 127] = 0xA0;
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(block_offset(s)), kBlockSize, 0);
    }
    return card;
}

TEST(DeleteSave, Targets) {
    struct Case {
        std::string target;
        std::string error;  // empty when the deletion succeeds
        std::vector<std::size_t> slots = {};
        std::string name = {};
    };
    const std::string save1 = "BASLUS-00001SAVE0001";
    // Begins with the quote that closes the target, which the message repeats as typed, spaces and
    // sign included.
    const std::string range = "': slots run 1..=15";
    // The longest numbers sit on either side of the 64-bit limit: 18446744073709551615 still
    // parses and is out of range, while one more overflows and is looked up as a name.
    const Case cases[] = {
        {"3", "", {2, 3}, save1},
        {" 3 ", "", {2, 3}, save1},
        {"\t3\n", "", {2, 3}, save1},
        {"\xE3\x80\x80"
         "3\xC2\xA0",
         "",
         {2, 3},
         save1},  // U+3000 and U+00A0 are white space
        {"+3", "", {2, 3}, save1},
        {"003", "", {2, 3}, save1},
        {" +0003 ", "", {2, 3}, save1},
        {"6", "", {5}, "BASLUS-00001DEAD"},
        {"0", "no save at slot '0" + range},
        {"+0", "no save at slot '+0" + range},
        {"16", "no save at slot '16" + range},
        {" 16 ", "no save at slot ' 16 " + range},
        {"18446744073709551615", "no save at slot '18446744073709551615" + range},
        {"1", "no save starts at slot 1"},
        {"4", "no save starts at slot 4"},
        {"+004", "no save starts at slot 4"},
        {"13", "no save starts at slot 13"},
        {"-1", "", {9}, "-1"},
        {" -1", "save ' -1' not found on card"},
        {"1a", "save '1a' not found on card"},
        {"+", "save '+' not found on card"},
        {"++3", "save '++3' not found on card"},
        {"3 3", "save '3 3' not found on card"},
        {"", "save '' not found on card"},
        {"  ", "save '  ' not found on card"},
        {"\xD9\xA3", "save '\xD9\xA3' not found on card"},  // ARABIC-INDIC DIGIT THREE
        {"18446744073709551616", "save '18446744073709551616' not found on card"},
        {std::string(20, '9'), "save '" + std::string(20, '9') + "' not found on card"},
        {save1, "", {2, 3}, save1},
        {save1 + " ", "save '" + save1 + " ' not found on card"},
        {" " + save1, "save ' " + save1 + "' not found on card"},
        {"baslus-00001save0001", "save 'baslus-00001save0001' not found on card"},
        {"BASLUS-00001DEAD", "", {5}, "BASLUS-00001DEAD"},
        {"BASLUS-00001TWIN", "", {7}, "BASLUS-00001TWIN"},
    };
    const Bytes card = fixture_card();
    for (const Case& c : cases) {
        SCOPED_TRACE("target '" + c.target + "'");
        Result<DeleteResult> result = delete_save(card, c.target);
        if (!c.error.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->report, (DeleteReport{c.name, c.slots, c.slots.size()}));
        EXPECT_EQ(result->image, with_formatted(card, c.slots));
    }
}

TEST(DeleteSave, ErasedSlotsCountAsFree) {
    const Bytes card = fixture_card();
    Result<DeleteResult> result = delete_save(card, "3");
    ASSERT_TRUE(result);
    Result<CardSummary> before = parse_raw(card);
    Result<CardSummary> after = parse_raw(result->image);
    ASSERT_TRUE(before && after);
    // Target 3 heads a two-block save: two slots come back, one save goes, and the formatted
    // frames must parse without a new warning.
    EXPECT_EQ(after->free_slots, before->free_slots + 2);
    EXPECT_EQ(after->saves.size(), before->saves.size() - 1);
    EXPECT_EQ(after->warnings, before->warnings);
}

TEST(DeleteSave, CyclicChainIsFormattedSlotBySlot) {
    Bytes card = blank_card();
    // The last two arguments are the frame's state and its link: 0 leads to 1, 1 to 2, and 2 back
    // to 1.
    set_frame(card, 0, 0x51, 1);
    set_frame(card, 1, 0x52, 2);
    set_frame(card, 2, 0x52, 1);
    Result<DeleteResult> result = delete_save(card, "1");
    ASSERT_TRUE(result);
    // The walk goes 0, 1, 2, 1, 2 and so on, and stops at 16 entries, so the report counts repeats
    // although three slots are involved.
    EXPECT_EQ(result->report.blocks, 16u);
    ASSERT_EQ(result->report.slots.size(), 16u);
    EXPECT_EQ(result->image, with_formatted(card, {0, 1, 2}));
    EXPECT_EQ(parse_raw(result->image)->free_slots, 15u);
}

TEST(DeleteSave, ChecksumWarningsDoNotStopIt) {
    Bytes card = fixture_card();
    // Flips one bit without updating the checksum in byte 127. The flipped byte lies in a frame
    // that gets cleared, so the expected image is the usual one.
    card[frame_offset(2) + 50] ^= 0x01;
    Result<DeleteResult> result = delete_save(card, "3");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->image, with_formatted(card, {2, 3}));
}

TEST(DeleteSave, RefusesWhatIsNotARawCard) {
    Bytes short_card = fixture_card();
    short_card.pop_back();
    Result<DeleteResult> result = delete_save(short_card, "3");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "not a raw PS1 card image: expected 131072 bytes, found 131071");

    // Keeps the full size so that the length check passes and the signature check is the one that
    // fails.
    Bytes unsigned_card = fixture_card();
    unsigned_card[0] = 'X';
    result = delete_save(unsigned_card, "3");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "not a raw PS1 card image: missing MC signature");
}

}  // namespace
}  // namespace quorvix::ps1
