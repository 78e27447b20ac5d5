/*
 * Checks imports down to the byte on cards made by the builder. The fixed cases each set up one
 * situation, such as a crowded target, a replaced save or a looping chain, and pass the result to
 * expect_imported, which compares the written slots with the source and the rest of the card with
 * the old target. The last test does the same on random cards, predicting success or failure from
 * the free slots, and then deletes the imported save to see the old contents return. Slots are
 * 0-based in the code and 1-based in traces and comments.
 */
#include "ps1/import.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ps1/delete.h"
#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// The prefix is 12 characters long and the name field starts at byte 10, so the identifier lands
// at byte 22.
std::string name_of(const std::string& identifier) { return "BASLUS-00001" + identifier; }

// Returns a view into card, so the card must outlive it.
ByteView frame_of(const Bytes& card, std::size_t slot) {
    return ByteView(card).subspan(frame_offset(slot), kFrameSize);
}

ByteView block_of(const Bytes& card, std::size_t slot) {
    return ByteView(card).subspan(block_offset(slot), kBlockSize);
}

bool same(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

// True for an offset in the directory frame or the data block of a listed slot. The end of each
// range is excluded, so the first byte of the next frame does not count.
bool in_slots(std::size_t offset, const std::set<std::size_t>& slots) {
    for (std::size_t s : slots) {
        if (offset >= frame_offset(s) && offset < frame_offset(s) + kFrameSize) return true;
        if (offset >= block_offset(s) && offset < block_offset(s) + kBlockSize) return true;
    }
    return false;
}

// Every byte of `after` outside the frames and blocks of `slots` equals `before`.
void expect_unchanged_outside(const Bytes& before, const Bytes& after,
                              const std::set<std::size_t>& slots) {
    // The sizes must match before the loop, which indexes both cards by the length of the first.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (in_slots(i, slots)) continue;
        // Stops at the first difference; with EXPECT, a misplaced block could report thousands of
        // bytes.
        ASSERT_EQ(after[i], before[i]) << "changed byte at offset " << i;
    }
}

// A formatted slot has state 0xA0, the link 0xFF 0xFF, zeros elsewhere in the frame and an
// all-zero block. The checksum is 0xA0 again, because the two 0xFF bytes cancel out under XOR.
bool is_formatted(const Bytes& card, std::size_t slot) {
    Bytes frame(kFrameSize, 0);
    frame[0] = 0xA0;
    frame[8] = 0xFF;
    frame[9] = 0xFF;
    frame[127] = 0xA0;
    return same(frame_of(card, slot), frame) &&
           std::ranges::all_of(block_of(card, slot), [](std::uint8_t b) { return b == 0; });
}

// The byte-level facts of a successful import: each written frame is the
// source frame with its state, link, (first frame) size bytes 4..6 and
// checksum rewritten; each written block is the source block; replaced slots
// not reused are formatted; nothing else moved.
void expect_imported(const Bytes& target, const Bytes& source, const ImportResult& result,
                     const std::vector<std::size_t>& source_chain,
                     const std::vector<std::size_t>& replaced = {}) {
    const std::vector<std::size_t>& slots = result.report.slots;
    const std::size_t n = source_chain.size();
    // Guards the loop, which indexes slots up to the length of the source chain.
    ASSERT_EQ(slots.size(), n);
    ASSERT_EQ(result.report.blocks, n);
    // Together with the link checks below, this proves that the chain runs upwards through the
    // card.
    ASSERT_TRUE(std::ranges::is_sorted(slots));
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(testing::Message() << "block " << k << " in slot " << slots[k] + 1);
        ByteView frame = frame_of(result.image, slots[k]);
        ByteView from = frame_of(source, source_chain[k]);
        // Written out as numbers instead of using state_byte, so a wrong constant there would show
        // here.
        std::uint8_t state = k == 0 ? 0x51 : (k + 1 == n ? 0x53 : 0x52);
        EXPECT_EQ(frame[0], state);
        if (k + 1 < n) {
            EXPECT_EQ(frame[8], slots[k + 1]);
            EXPECT_EQ(frame[9], 0x00);
        } else {
            EXPECT_EQ(frame[8], 0xFF);
            EXPECT_EQ(frame[9], 0xFF);
        }
        std::uint32_t size = static_cast<std::uint32_t>(n * kBlockSize);
        // Starts at 1 and stops before the checksum because the state and the checksum have checks
        // of their own.
        for (std::size_t i = 1; i < kChecksumOffset; ++i) {
            if (i == 8 || i == 9) continue;
            if (k == 0 && i >= 4 && i <= 6) {
                // For three blocks the size is 0x6000, so i = 4, 5 and 6 expect 0x00, 0x60 and
                // 0x00.
                EXPECT_EQ(frame[i], static_cast<std::uint8_t>(size >> (8 * (i - 4))))
                    << "byte " << i;
            } else {
                EXPECT_EQ(frame[i], from[i]) << "byte " << i;
            }
        }
        // Recomputes the checksum as the XOR of the bytes before it, without the helper that
        // sealed the frame.
        std::uint8_t x = 0;
        for (std::size_t i = 0; i < kChecksumOffset; ++i) x ^= frame[i];
        EXPECT_EQ(frame[kChecksumOffset], x);
        EXPECT_TRUE(same(block_of(result.image, slots[k]), block_of(source, source_chain[k])));
    }
    std::set<std::size_t> touched(slots.begin(), slots.end());
    for (std::size_t r : replaced) {
        // insert reports true only for a slot the new save did not take, so a reused slot is not
        // expected to be empty. The same call adds the slot to those allowed to differ below.
        if (touched.insert(r).second) {
            EXPECT_TRUE(is_formatted(result.image, r)) << "replaced slot " << r + 1;
        }
    }
    expect_unchanged_outside(target, result.image, touched);
}

// The chain order of the MOVE save: its first block is in index 6, its last in 12. Tests that
// rename or edit the save walk its frames through this list.
constexpr std::size_t kMoveSlots[] = {6, 1, 12};

// The card must be readable, since the result of read_frames is used without a test.
std::vector<std::size_t> source_chain(const Bytes& source, std::size_t start) {
    return find_links(read_frames(source)->frames, start);
}

// A target whose only usable slots are indices 2 (free), 5 (an orphaned
// middle frame) and 9 (free); the others hold live saves, deleted saves of
// other names and a frame of unknown state.
Bytes crowded_target() {
    Bytes card = blank_card();
    write_save(card, named_save("KEEP", {0, 1}));
    // The third argument makes the save deleted; its two slots must still not be taken.
    write_save(card, named_save("OTHER", {3, 4}, true));
    set_frame(card, 5, 0x52, 0x07);
    // Fills the orphan's block with a visible pattern, so a block that import failed to overwrite
    // would differ from the source.
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(block_offset(5)), kBlockSize, 0xEE);
    // State 0x00 is neither free nor a link, so the slot is left alone although no save holds it.
    set_frame(card, 6, 0x00, 0xFF);
    write_save(card, named_save("A", {7, 10}));
    write_save(card, named_save("B", {8}, true));
    write_save(card, named_save("C", {11, 12, 13, 14}));
    return card;
}

// A source with a three-block save scattered over slots 7, 2 and 13, whose
// frames carry distinctive bytes wherever import copies verbatim.
Bytes scattered_source(bool deleted = false) {
    Bytes card = blank_card();
    write_save(card, named_save("MOVE", {6, 1, 12}, deleted));
    for (std::size_t slot : kMoveSlots) {
        std::size_t base = frame_offset(slot);
        // These are offsets that import must carry over unchanged: none of them is state, size
        // bytes 4..6, link or checksum. The value depends on slot and offset, so swapped frames or
        // shifted bytes show up; slot 6, byte 7 gets 0x30 + 6 + 7 = 0x3D.
        for (std::size_t i : {1u, 2u, 3u, 7u, 30u, 64u, 126u}) {
            card[base + i] = static_cast<std::uint8_t>(0x30 + slot + i);
        }
        // The edits above made the old checksum stale.
        fix_checksum(card, slot);
    }
    return card;
}

TEST(ImportSave, OneBlockIntoAnEmptyCard) {
    Bytes target = blank_card();
    Bytes source = blank_card();
    write_save(source, named_save("ONE", {4}));
    Result<ImportResult> result = import_save(target, source, name_of("ONE"));
    ASSERT_TRUE(result) << result.error().message();
    // The save leaves index 4 and arrives at index 0, the lowest free slot, not at its old place.
    EXPECT_EQ(result->report, (ImportReport{name_of("ONE"), {0}, 1}));
    ByteView frame = frame_of(result->image, 0);
    EXPECT_EQ(frame[0], 0x51);
    EXPECT_EQ(frame[4], 0x00);
    EXPECT_EQ(frame[5], 0x20);
    EXPECT_EQ(frame[6], 0x00);
    EXPECT_EQ(frame[8], 0xFF);
    EXPECT_EQ(frame[9], 0xFF);
    expect_imported(target, source, *result, {4});
}

TEST(ImportSave, TakesTheLowestUsableSlotsInOrder) {
    Bytes target = crowded_target();
    Bytes source = scattered_source();
    Result<ImportResult> result = import_save(target, source, name_of("MOVE"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{2, 5, 9}));
    // State, link low byte and link high byte of each written frame: 2 leads to 5, 5 to 9, and 9
    // ends the chain.
    const std::uint8_t expected[][3] = {{0x51, 5, 0x00}, {0x52, 9, 0x00}, {0x53, 0xFF, 0xFF}};
    for (std::size_t k = 0; k < 3; ++k) {
        ByteView frame = frame_of(result->image, result->report.slots[k]);
        EXPECT_EQ(frame[0], expected[k][0]) << k;
        EXPECT_EQ(frame[8], expected[k][1]) << k;
        EXPECT_EQ(frame[9], expected[k][2]) << k;
    }
    // 3 * 8192 = 0x6000; byte 7 comes from the source's first frame.
    ByteView first = frame_of(result->image, 2);
    EXPECT_EQ(first[4], 0x00);
    EXPECT_EQ(first[5], 0x60);
    EXPECT_EQ(first[6], 0x00);
    EXPECT_EQ(first[7], frame_of(source, 6)[7]);
    expect_imported(target, source, *result, {6, 1, 12});

    Result<CardSummary> summary = parse_raw(result->image);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->warnings.empty());  // the orphan in slot 6 is part of the save now
    // Indices 2, 5 and 9 were the only usable ones and the save needed three.
    EXPECT_EQ(summary->free_slots, 0u);
}

TEST(ImportSave, DeletedSourceArrivesLive) {
    Bytes target = crowded_target();
    Bytes source = scattered_source(true);
    Result<ImportResult> result = import_save(target, source, name_of("MOVE"));
    ASSERT_TRUE(result) << result.error().message();
    // Passes only if the states are 0x51, 0x52 and 0x53, although the source frames are those of a
    // deleted save.
    expect_imported(target, source, *result, {6, 1, 12});
    Result<CardSummary> summary = parse_raw(result->image);
    ASSERT_TRUE(summary);
    // Searches by start slot, 2 being the lowest usable one on the crowded target.
    auto row = std::ranges::find(summary->saves, std::size_t{2}, &SlotInfo::slot_index);
    ASSERT_NE(row, summary->saves.end());
    EXPECT_FALSE(row->deleted);
    EXPECT_EQ(row->blocks, 3u);
}

TEST(ImportSave, SizeBytes) {
    struct Case {
        std::size_t blocks;
        std::uint8_t b4, b5, b6;
    };
    // The step from 7 to 8 blocks is where the size reaches the third byte: 7 * 8192 = 0xE000, 8 *
    // 8192 = 0x10000. A full card of 15 gives 0x1E000.
    const Case cases[] = {
        {1, 0x00, 0x20, 0x00}, {2, 0x00, 0x40, 0x00},  {7, 0x00, 0xE0, 0x00},
        {8, 0x00, 0x00, 0x01}, {15, 0x00, 0xE0, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        Bytes source = blank_card();
        std::vector<std::size_t> slots;
        slots.reserve(c.blocks);
        // The chain runs downwards from index 14, so the source order is the reverse of the
        // ascending target order and a copy made by slot number would fail.
        for (std::size_t k = 0; k < c.blocks; ++k) slots.push_back(14 - k);
        write_save(source, named_save("SIZE", slots));
        // Junk in the source size field: bytes 4..6 are rewritten, byte 7 kept.
        for (std::size_t i = 4; i < 8; ++i) source[frame_offset(14) + i] = 0xC3;
        fix_checksum(source, 14);
        Bytes target = blank_card();
        Result<ImportResult> result = import_save(target, source, name_of("SIZE"));
        ASSERT_TRUE(result) << result.error().message();
        ByteView frame = frame_of(result->image, 0);
        EXPECT_EQ(frame[4], c.b4);
        EXPECT_EQ(frame[5], c.b5);
        EXPECT_EQ(frame[6], c.b6);
        EXPECT_EQ(frame[7], 0xC3);
        expect_imported(target, source, *result, slots);
    }
}

TEST(ImportSave, ReplacedSaveLandsLowerAndLeavesItsOldSlotsFree) {
    Bytes target = blank_card();
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        // Leaves indices 3, 7 and 8 open; SWAP then takes 7 and 8, so 3 is the only free slot.
        if (s != 3 && s != 7 && s != 8)
            write_save(target, named_save("F" + std::to_string(s), {s}));
    }
    write_save(target, named_save("SWAP", {7, 8}));
    Bytes source = blank_card();
    write_save(source, named_save("SWAP", {11}));

    Result<ImportResult> refused = import_save(target, source, name_of("SWAP"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "save 'BASLUS-00001SWAP' already exists on target card");

    Result<ImportResult> result = import_save_overwrite(target, source, name_of("SWAP"));
    ASSERT_TRUE(result) << result.error().message();
    // Slot 3 is lower than both freed slots, so the new block goes there instead of into the old
    // place.
    EXPECT_EQ(result->report.slots, std::vector<std::size_t>{3});
    // The last argument lists the slots of the replaced save, which must now be formatted because
    // neither was reused.
    expect_imported(target, source, *result, {11}, {7, 8});
    EXPECT_EQ(parse_raw(result->image)->free_slots, 2u);
}

TEST(ImportSave, ReplacedSaveSlotsAreReused) {
    Bytes target = blank_card();
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        // Leaves exactly indices 2 and 9, which SWAP fills next, so the target has no free slot of
        // its own.
        if (s != 2 && s != 9) write_save(target, named_save("F" + std::to_string(s), {s}));
    }
    write_save(target, named_save("SWAP", {9, 2}));  // stored out of order
    Bytes source = scattered_source();
    // Rename the source save to SWAP: its identifier is bytes 22..29.
    for (std::size_t slot : kMoveSlots) {
        // Clears all eight identifier bytes first, so nothing of the old name can remain behind a
        // shorter one.
        std::fill_n(source.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot) + 22), 8, 0);
        std::ranges::copy(std::string("SWAP"),
                          source.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot) + 22));
        fix_checksum(source, slot);
    }
    // Three blocks, but only the two replaced slots are usable.
    Result<ImportResult> result = import_save_overwrite(target, source, name_of("SWAP"));
    // The count of 2 in the message consists of the replaced slots alone.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "not enough free slots: 'BASLUS-00001SWAP' needs 3 block(s), target has 2 free");

    // Free one more slot by formatting slot 15's one-block save.
    const std::size_t last[] = {14};
    // The earlier refusal worked on a copy, so target still holds SWAP in 9 and 2 and only this
    // slot changes.
    format_slots(target, last);
    result = import_save_overwrite(target, source, name_of("SWAP"));
    ASSERT_TRUE(result) << result.error().message();
    // The new chain is ascending although the replaced one ran from 9 to 2.
    EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{2, 9, 14}));
    expect_imported(target, source, *result, {6, 1, 12}, {9, 2});
}

TEST(ImportSave, DeletedSaveOfTheSameNameCountsAsExisting) {
    Bytes target = blank_card();
    write_save(target, named_save("GHOST", {0, 1}, true));
    write_save(target, named_save("LIVE", {2}));
    Bytes source = blank_card();
    write_save(source, named_save("GHOST", {5, 6, 7}));

    Result<ImportResult> refused = import_save(target, source, name_of("GHOST"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "save 'BASLUS-00001GHOST' already exists on target card");

    Result<ImportResult> result = import_save_overwrite(target, source, name_of("GHOST"));
    ASSERT_TRUE(result) << result.error().message();
    // Indices 0 and 1 come from the replaced save, 2 belongs to LIVE and is skipped, and 3 is the
    // next free one.
    EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{0, 1, 3}));
    expect_imported(target, source, *result, {5, 6, 7}, {0, 1});
}

TEST(ImportSave, OnlyTheLowestSameNamedSaveIsReplaced) {
    Bytes target = blank_card();
    write_save(target, named_save("DUP", {4}));
    // The deleted copy has the lower slot and is therefore the one found, although the other is
    // live.
    write_save(target, named_save("DUP", {1}, true));
    Bytes source = blank_card();
    write_save(source, named_save("DUP", {9, 10}));
    write_save(source, named_save("DUP", {12}));  // the higher one is never taken

    Result<ImportResult> result = import_save_overwrite(target, source, name_of("DUP"));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{0, 1}));
    // The source chain is 9, 10 because the save starting there is found before the one at 12.
    expect_imported(target, source, *result, {9, 10}, {1});
    EXPECT_EQ(frame_of(result->image, 4)[0], 0x51);  // the slot-5 copy stays
}

TEST(ImportSave, SameCardAsSourceAndTarget) {
    Bytes card = blank_card();
    write_save(card, named_save("SELF", {3, 4}));
    write_save(card, named_save("KEEP", {0}));
    // The old slots 3 and 4 are formatted in the result before the blocks are copied, so this
    // passes only if they are read from the unchanged source.
    Result<ImportResult> result = import_save_overwrite(card, card, name_of("SELF"));
    ASSERT_TRUE(result) << result.error().message();
    // Index 0 belongs to KEEP, and 1 and 2 were free already, so the save moves down and 3 and 4
    // become empty.
    EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{1, 2}));
    expect_imported(card, card, *result, {3, 4}, {3, 4});
}

TEST(ImportSave, SpaceIsCountedExactly) {
    Bytes source = blank_card();
    write_save(source, named_save("FOUR", {0, 1, 2, 3}));
    // 15 - 11 = 4 free slots is just enough for four blocks, 15 - 12 = 3 is one too few.
    for (std::size_t used : {11u, 12u}) {
        SCOPED_TRACE(used);
        Bytes target = blank_card();
        for (std::size_t s = 0; s < used; ++s) {
            // Fills the card from the top, so the free slots are the lowest ones.
            write_save(target, named_save("F" + std::to_string(s), {14 - s}));
        }
        Result<ImportResult> result = import_save(target, source, name_of("FOUR"));
        if (used == 11) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(result->report.slots, (std::vector<std::size_t>{0, 1, 2, 3}));
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(),
                      "not enough free slots: 'BASLUS-00001FOUR' needs 4 block(s), target has 3 "
                      "free");
        }
    }
}

TEST(ImportSave, CyclicSourceChainNeverFits) {
    Bytes source = blank_card();
    write_save(source, named_save("LOOP", {0, 1, 2}));
    // The chain now runs 0, 1, 2, 1, 2 and so on without an end. It is cut off at 16 entries,
    // which exceeds the 15 slots of even an empty card.
    set_frame(source, 2, 0x52, 1);  // the last block becomes a middle linking back
    Result<ImportResult> result = import_save(blank_card(), source, name_of("LOOP"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "not enough free slots: 'BASLUS-00001LOOP' needs 16 block(s), target has 15 free");
}

TEST(ImportSave, FailuresComeInOrder) {
    Bytes source = blank_card();
    write_save(source, named_save("HERE", {0, 1}));
    Bytes full_with_here = blank_card();
    write_save(full_with_here, named_save("HERE", {0}));
    // Together with HERE in slot 0 this uses every slot, so replacing HERE frees exactly one.
    for (std::size_t s = 1; s < kSlotCount; ++s) {
        write_save(full_with_here, named_save("X" + std::to_string(s), {s}));
    }
    Bytes short_card = blank_card();
    short_card.resize(100);
    Bytes unsigned_card = blank_card();
    // Spoils the second letter of the "MC" signature while the size stays right.
    unsigned_card[1] = 'D';

    struct Case {
        const char* what;
        // The blank_card() temporaries in the table live as long as the array because braces bind
        // them directly to these references. With a constructor in Case they would be gone before
        // the loop.
        const Bytes& target;
        const Bytes& source;
        std::string name;
        bool overwrite;
        std::string error;
    };
    const std::string missing_mc = "not a raw PS1 card image: missing MC signature";
    // A row whose input has more than one fault shows which check runs first. In the first row
    // both cards are bad and the target's size is reported; in the fourth the target is full, yet
    // the missing source save is.
    const Case cases[] = {
        {"short target before source", short_card, unsigned_card, "x", false,
         "not a raw PS1 card image: expected 131072 bytes, found 100"},
        {"unsigned target", unsigned_card, source, name_of("HERE"), false, missing_mc},
        {"unsigned source", full_with_here, unsigned_card, name_of("HERE"), false, missing_mc},
        {"source lookup before target lookup", full_with_here, source, name_of("GONE"), false,
         "save 'BASLUS-00001GONE' not found in source card"},
        {"letter case matters", blank_card(), source, "baslus-00001here", false,
         "save 'baslus-00001here' not found in source card"},
        {"no trimming of the name", blank_card(), source, name_of("HERE") + " ", false,
         "save 'BASLUS-00001HERE ' not found in source card"},
        {"target lookup before space", full_with_here, source, name_of("HERE"), false,
         "save 'BASLUS-00001HERE' already exists on target card"},
        {"space after replacing", full_with_here, source, name_of("HERE"), true,
         "not enough free slots: 'BASLUS-00001HERE' needs 2 block(s), target has 1 free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Calls import_inner directly so that the overwrite flag can come from the row.
        Result<ImportResult> result = import_inner(c.target, c.source, c.name, c.overwrite);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), c.error);
    }
}

// Random cards with valid directories: saves of 1..4 blocks scattered over
// random slots, some deleted, some orphaned link frames, random names drawn
// from a small pool so that names repeat.
Bytes random_card(std::mt19937& rng) {
    // Both ends are included, so pick(0, 3) == 0 is true one time in four.
    auto pick = [&rng](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    static const char* const kRegions[] = {"BA", "BE", "BI"};
    static const char* const kProducts[] = {"SLUS-00594", "SCES-02105"};
    Bytes card = blank_card();
    std::vector<std::size_t> free(kSlotCount);
    for (std::size_t i = 0; i < kSlotCount; ++i) free[i] = i;
    // Slots are taken from the shuffled list, which scatters the chains over the card in no
    // particular order.
    std::shuffle(free.begin(), free.end(), rng);
    std::size_t saves = pick(0, 6);
    for (std::size_t n = 0; n < saves && !free.empty(); ++n) {
        SaveSpec save;
        save.region = kRegions[pick(0, 2)];
        save.product_code = kProducts[pick(0, 1)];
        // Three regions, two products and four identifiers make 24 names, few enough for target
        // and source to share one often.
        save.identifier = "G" + std::to_string(pick(0, 3));
        // Cut to what is left, so a save never asks for more slots than remain.
        std::size_t blocks = std::min(pick(1, 4), free.size());
        save.slots.assign(free.end() - static_cast<std::ptrdiff_t>(blocks), free.end());
        free.resize(free.size() - blocks);
        save.deleted = pick(0, 3) == 0;
        save.fill = static_cast<std::uint8_t>(pick(0, 255));
        std::string title;
        // pick runs once, for the length; the loop then counts down to 0, and a length of 0 gives
        // an empty title.
        for (std::size_t i = pick(0, 20); i > 0; --i)
            title.push_back(static_cast<char>(pick(0x21, 0x7E)));
        save.title = title_bytes(title);
        write_save(card, save);
    }
    // One time in three an unused slot becomes a link frame. No save's chain leads to it, so it
    // must count as usable.
    if (!free.empty() && pick(0, 2) == 0) {
        std::uint8_t states[] = {0x52, 0x53, 0xA2, 0xA3};
        set_frame(card, free.back(), states[pick(0, 3)], static_cast<std::uint8_t>(pick(0, 15)));
    }
    return card;
}

// The slots held by every save on `card` except the one starting at `skip`.
std::set<std::size_t> save_slots(const Bytes& card, std::optional<std::size_t> skip = {}) {
    std::set<std::size_t> out;
    const std::vector<DirFrame> frames = read_frames(card)->frames;
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        // An empty skip equals no slot, so without it the slots of all saves are returned.
        if (!starts_save(frames[k].state) || skip == k) continue;
        for (std::size_t s : find_links(frames, k)) out.insert(s);
    }
    return out;
}

TEST(ImportSaveProperty, ImportThenDeleteRestoresTheCard) {
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 rng(20240611);
    std::size_t imported = 0;
    std::size_t overwritten = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes target = random_card(rng);
        Bytes source = random_card(rng);
        Result<CardSummary> source_summary = parse_raw(source);
        Result<CardSummary> before = parse_raw(target);
        ASSERT_TRUE(source_summary && before);
        // Without a save in the source there is no name to import.
        if (source_summary->saves.empty()) continue;
        const SlotInfo& pick = source_summary->saves[rng() % source_summary->saves.size()];
        const std::string& name = pick.name;
        // The save picked may be a higher duplicate, while import takes the lowest one of that
        // name, so the expected chain starts at the first match.
        auto lowest = std::ranges::find(source_summary->saves, name, &SlotInfo::name);
        std::vector<std::size_t> chain = source_chain(source, lowest->slot_index);

        auto existing = std::ranges::find(before->saves, name, &SlotInfo::name);
        // Overwriting exactly when the name exists avoids the refusal for existing names, which
        // leaves lack of space as the only expected failure.
        bool overwrite = existing != before->saves.end();
        Result<ImportResult> result = import_inner(target, source, name, overwrite);
        std::size_t usable = before->free_slots;
        std::vector<std::size_t> replaced;
        if (overwrite) {
            replaced = find_links(read_frames(target)->frames, existing->slot_index);
            // The slots are counted through a set so that one appearing twice in a chain would add
            // only one.
            usable += std::set<std::size_t>(replaced.begin(), replaced.end()).size();
        }
        // Predicts the failure from the summary alone, independently of how import collects its
        // slots.
        if (usable < chain.size()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(),
                      fmt::format("not enough free slots: '{}' needs {} block(s), target has {} "
                                  "free",
                                  name, chain.size(), usable));
            continue;
        }
        ASSERT_TRUE(result) << result.error().message();
        expect_imported(target, source, *result, chain, replaced);

        // Every other save keeps its frames and blocks.
        std::optional<std::size_t> skip;
        // Only the replaced save is excluded; another save with the same name must survive
        // untouched.
        if (overwrite) skip = existing->slot_index;
        for (std::size_t s : save_slots(target, skip)) {
            EXPECT_TRUE(same(frame_of(result->image, s), frame_of(target, s))) << s;
            EXPECT_TRUE(same(block_of(result->image, s), block_of(target, s))) << s;
        }

        Result<CardSummary> after = parse_raw(result->image);
        ASSERT_TRUE(after);
        for (const std::string& w : after->warnings) {
            // Import may make a warning disappear, for example by using up an orphan frame, but
            // must not add one.
            EXPECT_NE(std::ranges::find(before->warnings, w), before->warnings.end()) << w;
        }
        // Holds for both paths, since usable already includes the slots of a replaced save.
        EXPECT_EQ(after->free_slots, usable - chain.size());

        if (overwrite) {
            ++overwritten;
            // Deleting the new save would not bring back the one it replaced, so the way back is
            // tested only without overwriting.
            continue;
        }
        ++imported;
        // The name was not on the target before, so it can only lead to the save just imported.
        Result<DeleteResult> removed = delete_save(result->image, name);
        ASSERT_TRUE(removed) << removed.error().message();
        EXPECT_EQ(removed->report.slots, result->report.slots);
        Result<CardSummary> restored = parse_raw(removed->image);
        ASSERT_TRUE(restored);
        // The comparison is between parsed summaries, not between the bytes of the cards.
        EXPECT_EQ(restored->saves, before->saves);
        EXPECT_EQ(restored->free_slots, before->free_slots);
    }
    // The generator must exercise both paths, or the loop proves nothing.
    EXPECT_GT(imported, 100u);
    EXPECT_GT(overwritten, 10u);
}

}  // namespace
}  // namespace quorvix::ps1
