/*
 * Exercises undeleting on cards built in memory, with one table of restores that succeed and one
 * of refusals. Each case starts from a blank card, lays saves on it and calls undelete_save with a
 * slot number or a name. Slots in the builder calls and in the report count from 0, while targets
 * and messages count from 1, so index 4 is "slot 5". A success is compared with the whole expected
 * image and parsed again; a refusal is compared with its exact message.
 */
#include "ps1/undelete.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// The cases pass named_save only the last eight characters, such as GONE0001; reports and messages
// carry the full name, so both spellings must change together.
const std::string kGone = "BASLUS-00001GONE0001";
const std::string kOther = "BASLUS-00001OTHER001";

// The card with the state bytes of `slots` set to `states`, and their
// checksums fixed: what undeleting should leave.
Bytes with_states(Bytes card, const std::vector<std::size_t>& slots,
                  const std::vector<std::uint8_t>& states) {
    // `states` needs at least as many entries as `slots`, paired in chain order.
    for (std::size_t k = 0; k < slots.size(); ++k) {
        card[frame_offset(slots[k])] = states[k];
        fix_checksum(card, slots[k]);
    }
    return card;
}

TEST(Undelete, RestoresTheStatesAndChecksumsOnly) {
    struct Case {
        const char* name;
        std::vector<std::size_t> slots;
        const char* target;
        std::vector<std::uint8_t> restored;
    };
    // The target " +05 " means slot 5, index 4, despite its spaces, sign and leading zero. The
    // chain {13, 0} starts at its higher slot, so the report must follow the links and not slot
    // order.
    const Case cases[] = {
        {"one block, by slot", {5}, "6", {0x51}},
        {"one block, by name", {5}, "BASLUS-00001GONE0001", {0x51}},
        {"three blocks out of order", {4, 9, 2}, " +05 ", {0x51, 0x52, 0x53}},
        {"two blocks, by name", {13, 0}, "BASLUS-00001GONE0001", {0x51, 0x53}},
        {"the last slot", {14}, "15", {0x51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes card = blank_card();
        // An active neighbour, so that the whole-image comparison also shows that another save's
        // frames and data stay as they were.
        write_save(card, named_save("OTHER001", {1}));
        write_save(card, named_save("GONE0001", c.slots, true));
        Result<UndeleteResult> result = undelete_save(card, c.target);
        // A failed ASSERT leaves the whole test, so later cases do not run; it also keeps the
        // lines below from reading a result that holds an error.
        ASSERT_TRUE(result) << result.error().report();
        EXPECT_EQ(result->report, (UndeleteReport{kGone, c.slots, c.slots.size()}));
        EXPECT_TRUE(result->image == with_states(card, c.slots, c.restored));
        Result<CardSummary> summary = parse_raw(result->image);
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->warnings.empty());
    }
}

// Each refusal names its reason; the input is never modified (it is const).
TEST(Undelete, RefusesWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> card;
        const char* target;
        std::string message;
    };
    // The prefix for refusals made once a deleted save has been found; the last four cases find
    // none and expect other wording.
    const std::string refused = "cannot undelete " + kGone + ": ";
    const Case cases[] = {
        {"second block reused by a new save",
         [](Bytes& c) {
             // The deleted save goes in first, so that the second write takes over index 4 and
             // leaves index 3 linking into it.
             write_save(c, named_save("GONE0001", {3, 4}, true));
             write_save(c, named_save("OTHER001", {4}));
         },
         "4", refused + "slot 5 now belongs to " + kOther + "; nothing changed"},
        {"last block reused inside another chain",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4}, true));
             // Here index 4 is the second block of the active chain, yet the message must name the
             // save that starts at index 7.
             write_save(c, named_save("OTHER001", {7, 4}));
         },
         "4", refused + "slot 5 now belongs to " + kOther + "; nothing changed"},
        {"an active chain runs through a deleted block",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4}, true));
             write_save(c, named_save("OTHER001", {10}));
             // Only the active save's link changes: index 4 keeps its deleted state, so the owner
             // can be found only by following active chains.
             set_frame(c, 10, 0x51, 4);
         },
         kGone.c_str(), refused + "slot 5 now belongs to " + kOther + "; nothing changed"},
        {"name taken by an active save",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3}, true));
             write_save(c, named_save("GONE0001", {8}));
         },
         "4", refused + "the active save in slot 9 has the same name; nothing changed"},
        {"name taken by an active save in the last slot",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3}, true));
             write_save(c, named_save("GONE0001", {14}));
         },
         "4", refused + "the active save in slot 15 has the same name; nothing changed"},
        {"link into a free frame",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4}, true));
             set_frame(c, 3, 0xA1, 9);
         },
         "4", refused + "slot 10 is free now; nothing changed"},
        {"chain ends at a middle block",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4, 5}, true));
             // Index 5 still holds the deleted last block, but no link reaches it now.
             set_frame(c, 4, 0xA2, kNoLink);
         },
         "4", refused + "its chain ends at slot 5 before a last block; nothing changed"},
        {"chain loops",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4, 5}, true));
             set_frame(c, 4, 0xA2, 3);
         },
         "4", refused + "its chain loops back to slot 4; nothing changed"},
        {"link off the card",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4}, true));
             set_frame(c, 3, 0xA1, 0x40);
         },
         "4", refused + "slot 4 links outside the card (0x40); nothing changed"},
        {"link into another deleted save",
         [](Bytes& c) {
             write_save(c, named_save("GONE0001", {3, 4}, true));
             write_save(c, named_save("GONE0002", {6}, true));
             // Index 6 is a deleted first block, which may not continue a chain even though it is
             // deleted too.
             set_frame(c, 3, 0xA1, 6);
         },
         "4", refused + "slot 7 starts another deleted save; nothing changed"},
        {"an active save's slot", [](Bytes& c) { write_save(c, named_save("OTHER001", {0})); }, "1",
         "the save at slot 1 (" + kOther + ") is not deleted"},
        {"a free slot", [](Bytes&) {}, "3", "no deleted save starts at slot 3"},
        {"a slot off the card", [](Bytes&) {}, "16", "no save at slot '16': slots run 1..=15"},
        {"a name no deleted save has", [](Bytes& c) { write_save(c, named_save("OTHER001", {0})); },
         kOther.c_str(), "deleted save '" + kOther + "' not found on card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes card = blank_card();
        c.card(card);
        Result<UndeleteResult> result = undelete_save(card, c.target);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quorvix::ps1
