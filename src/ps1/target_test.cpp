#include "ps1/target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// A card with a save of one name twice (the lower slot is the one named), a
// deleted save, a middle block and free slots.
Bytes targets_card() {
    Bytes card = blank_card();
    write_save(card, named_save("TWICE", {4}));
    write_save(card, named_save("TWICE", {1, 6}));
    write_save(card, named_save("GONE", {9}, true));
    return card;
}

// Whatever is typed, the save found in the summary is the one found in the
// frames, and what is refused is refused in the same words.
TEST(FindSave, NamesWhatFindTargetNames) {
    const Bytes card = targets_card();
    Result<Frames> read = read_frames(card);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(read && summary);
    const struct {
        std::string target;
        std::string found;  // the 1-based slot, or the refusal
    } cases[] = {
        {"2", "2"},
        {" +05 ", "5"},
        {"10", "10"},
        {"BASLUS-00001TWICE", "2"},
        {"BASLUS-00001GONE", "10"},
        {"7", "no save starts at slot 7"},
        {"1", "no save starts at slot 1"},
        {"0", "no save at slot '0': slots run 1..=15"},
        {"16", "no save at slot '16': slots run 1..=15"},
        {"BASLUS-00001twice", "save 'BASLUS-00001twice' not found on card"},
        {"", "save '' not found on card"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Result<std::size_t> framed = find_target(read->frames, c.target);
        Result<const SlotInfo*> summed = find_save(*summary, c.target);
        ASSERT_EQ(summed.has_value(), framed.has_value());
        if (framed) {
            EXPECT_EQ(std::to_string(*framed + 1), c.found);
            EXPECT_EQ((*summed)->slot_index, *framed);
        } else {
            EXPECT_EQ(framed.error().message(), c.found);
            EXPECT_EQ(summed.error().message(), c.found);
        }
    }
}

}  // namespace
}  // namespace quorvix::ps1
