/*
 * Checks how a raw card image is read, how directory links are followed, how text fields are
 * decoded and how slots are freed. The card tests build an image in memory, change chosen bytes,
 * and compare the parsed result or the exact error and warning text. A test that edits a save's
 * directory frame by hand must refresh its checksum unless the mismatch is what it checks. Indices
 * count from 0 but slots in warnings count from 1, so index 2 is reported as slot 3.
 */
#include "ps1/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ps1/facts.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

// Corruption helpers: change one byte of the image, optionally keeping the
// directory frame it lies in consistent.
void set_byte(Bytes& card, std::size_t offset, std::uint8_t value) { card[offset] = value; }

// XOR with 0xFF changes every bit, so the byte is sure to differ from whatever the builder put
// there. The frame's checksum is left stale.
void flip_byte(Bytes& card, std::size_t offset) {
    card[offset] = static_cast<std::uint8_t>(card[offset] ^ 0xFF);
}

ByteView truncated(const Bytes& card, std::size_t length) { return ByteView(card).first(length); }

TEST(ReadFrames, BlankCardIsAllFree) {
    Result<CardSummary> summary = parse_raw(blank_card());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_TRUE(summary->saves.empty());
    EXPECT_TRUE(summary->warnings.empty());
    EXPECT_EQ(summary->free_slots, 15u);
}

TEST(ReadFrames, WrongLengthIsRefusedAtEveryLengthBelowACard) {
    Bytes card = blank_card();
    // One card is viewed at each length, so no image is copied on any pass. The ASSERTs stop at
    // the first bad length instead of flooding the log.
    for (std::size_t length = 0; length < kCardSize; ++length) {
        Result<Frames> frames = read_frames(truncated(card, length));
        ASSERT_FALSE(frames) << length;
        ASSERT_EQ(
            frames.error().message(),
            "not a raw PS1 card image: expected 131072 bytes, found " + std::to_string(length));
    }
}

TEST(ReadFrames, LongerImageIsRefusedEvenWithSignature) {
    for (std::size_t extra : {std::size_t{1}, std::size_t{3904}}) {
        Bytes card = blank_card();
        // The zeros go after the card, so the signature stays intact and only the length, 131073
        // or 134976, can cause the refusal.
        card.resize(kCardSize + extra, 0);
        Result<Frames> frames = read_frames(card);
        ASSERT_FALSE(frames);
        EXPECT_EQ(frames.error().message(),
                  "not a raw PS1 card image: expected 131072 bytes, found " +
                      std::to_string(kCardSize + extra));
    }
}

TEST(ReadFrames, MissingSignature) {
    // Near misses as well as zeros: one letter wrong on either side, lower case, and the letters
    // swapped, so a check that ignored one byte, case or order would fail.
    const std::pair<std::uint8_t, std::uint8_t> headers[] = {
        {'M', 'D'}, {'N', 'C'}, {'m', 'c'}, {0, 0}, {'C', 'M'}};
    for (auto [b0, b1] : headers) {
        SCOPED_TRACE(testing::Message() << int{b0} << ' ' << int{b1});
        Bytes card = blank_card();
        set_byte(card, 0, b0);
        set_byte(card, 1, b1);
        Result<CardSummary> summary = parse_raw(card);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message(), "not a raw PS1 card image: missing MC signature");
    }
}

TEST(ReadFrames, ChecksumMismatchWarnsAndFrameIsStillUsed) {
    Bytes card = card_with({save_in({2})});
    flip_byte(card, frame_offset(2) + 40);  // an unread byte: only the checksum notices
    Result<Frames> frames = read_frames(card);
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->warnings, std::vector<std::string>{"slot 3: directory checksum mismatch"});
    EXPECT_EQ(frames->frames[2].state, FrameState::First);
    EXPECT_EQ(frames->frames[2].save_name(), "BASLUS-00001SAVE0001");

    fix_checksum(card, 2);
    EXPECT_TRUE(read_frames(card)->warnings.empty());
}

TEST(ReadFrames, HeaderFrameChecksumIsNotExamined) {
    Bytes card = blank_card();
    // Byte 127 is where a frame keeps its checksum, and byte 5 is one that such a checksum would
    // cover.
    set_byte(card, 127, 0x42);
    set_byte(card, 5, 0x99);
    EXPECT_TRUE(read_frames(card)->warnings.empty());
}

TEST(ReadFrames, DecodesStateBytes) {
    const std::pair<std::uint8_t, FrameState> cases[] = {
        {0xA0, FrameState::Free},         {0x51, FrameState::First},
        {0x52, FrameState::Middle},       {0x53, FrameState::Last},
        {0xA1, FrameState::DeletedFirst}, {0xA2, FrameState::DeletedMiddle},
        {0xA3, FrameState::DeletedLast},  {0x00, FrameState::Other},
        {0x50, FrameState::Other},        {0xA4, FrameState::Other},
        {0xFF, FrameState::Other},
    };
    for (auto [byte, state] : cases) {
        SCOPED_TRACE(int{byte});
        EXPECT_EQ(decode_state(byte), state);
        // Other has no single byte to go back to, as 0x00, 0x50, 0xA4 and 0xFF all decode to it.
        if (state != FrameState::Other) {
            EXPECT_EQ(state_byte(state), byte);
        }
    }
}

struct FrameSetup {
    std::size_t index;
    std::uint8_t state;
    std::uint8_t next;
};

struct ChainCase {
    const char* what;
    // The walk starts at the first entry, so that must be the chain's head; frames not listed stay
    // free.
    std::vector<FrameSetup> frames;
    std::vector<std::size_t> chain;
};

// The chain expected from a cyclic directory: the head, then the loop repeated until there are
// kMaxChain entries. Head {0} with loop {1, 2} gives 0, 1, 2, 1, 2 and so on. The loop must not be
// empty, since k is taken modulo its size.
std::vector<std::size_t> cycle_of(std::vector<std::size_t> head, std::vector<std::size_t> loop) {
    std::vector<std::size_t> out = std::move(head);
    for (std::size_t k = 0; out.size() < kMaxChain; ++k) out.push_back(loop[k % loop.size()]);
    return out;
}

TEST(FindLinks, FollowsChains) {
    // A link is followed only to a middle or last frame, live or deleted; free, first and unknown
    // targets end the chain without being added. A last frame is added but its own link is
    // ignored, so 0 linking to 1 and a last frame 1 linking to 2 gives {0, 1}.
    const ChainCase cases[] = {
        {"single block", {{0, 0x51, 0xFF}}, {0}},
        {"three blocks", {{0, 0x51, 1}, {1, 0x52, 2}, {2, 0x53, 0xFF}}, {0, 1, 2}},
        {"out of order", {{4, 0x51, 9}, {9, 0x52, 1}, {1, 0x53, 0xFF}}, {4, 9, 1}},
        {"deleted chain", {{0, 0xA1, 1}, {1, 0xA2, 2}, {2, 0xA3, 0xFF}}, {0, 1, 2}},
        {"live into deleted last", {{0, 0x51, 1}, {1, 0xA3, 0xFF}}, {0, 1}},
        {"last stops even with a link", {{0, 0x51, 1}, {1, 0x53, 2}, {2, 0x53, 0xFF}}, {0, 1}},
        {"middle ending the chain", {{0, 0x51, 1}, {1, 0x52, 0xFF}}, {0, 1}},
        {"link to a free frame", {{0, 0x51, 1}}, {0}},
        {"link to another first", {{0, 0x51, 1}, {1, 0x51, 0xFF}}, {0}},
        {"link to a deleted first", {{0, 0x51, 1}, {1, 0xA1, 0xFF}}, {0}},
        {"link to an unknown state", {{0, 0x51, 1}, {1, 0x00, 0xFF}}, {0}},
        {"link to itself from first", {{0, 0x51, 0}}, {0}},
        {"link 15 is past the slots", {{0, 0x51, 15}}, {0}},
        {"link 0xFE", {{0, 0x51, 0xFE}}, {0}},
        {"two middles in a cycle",
         {{0, 0x51, 1}, {1, 0x52, 2}, {2, 0x52, 1}},
         cycle_of({0}, {1, 2})},
        {"middle linking to itself", {{3, 0x51, 7}, {7, 0x52, 7}}, cycle_of({3}, {7})},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes card = blank_card();
        for (const FrameSetup& f : c.frames) set_frame(card, f.index, f.state, f.next);
        Result<Frames> frames = read_frames(card);
        ASSERT_TRUE(frames);
        EXPECT_EQ(find_links(frames->frames, c.frames.front().index), c.chain);
    }
}

TEST(FindLinks, IgnoresTheLinkHighByte) {
    Bytes card = blank_card();
    set_frame(card, 0, 0x51, 5);
    // Read as the upper half of the link, this byte would make it 0x0105, or 261, far past the
    // slots. Two blocks in the result show that only the low 5 was used.
    set_byte(card, frame_offset(0) + kLinkHighOffset, 0x01);
    // The checksum covers the high byte too; left stale, it would add a warning and fail the last
    // check.
    fix_checksum(card, 0);
    set_frame(card, 5, 0x53, 0xFF);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->saves.size(), 1u);
    EXPECT_EQ(summary->saves[0].blocks, 2u);
    EXPECT_TRUE(summary->warnings.empty());
}

TEST(DecodeAscii, Fields) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::size_t width;
        std::string text;
    };
    // A zero byte ends the text, bytes outside printable ASCII become spaces, and spaces are then
    // trimmed at both ends but kept inside, so A, space, 0x01, B gives two spaces between the
    // letters. The width caps the bytes read; a width of 8 over 3 bytes reads just the 3.
    const Case cases[] = {
        {{'S', 'L', 'U', 'S'}, 4, "SLUS"},
        {{'A', 'B', 0, 'C'}, 4, "AB"},
        {{'A', 'B', 'C', 'D'}, 2, "AB"},
        {{'A', 0x01, 'B'}, 3, "A B"},
        {{'A', 0x7F, 'B'}, 3, "A B"},
        {{'A', 0xC8, 'B'}, 3, "A B"},
        {{' ', ' ', ' '}, 3, ""},
        {{0x0A, 'A', 0x09}, 3, "A"},
        {{' ', 'A', ' ', 'B', ' '}, 5, "A B"},
        {{0, 'A'}, 2, ""},
        {{}, 0, ""},
        {{'~', '!'}, 2, "~!"},
        {{'A', 'B', 0x01, ' '}, 4, "AB"},
        {{'A', ' ', 0x01, 'B', 0}, 5, "A  B"},
        {{0x01, 0x02, 0}, 3, ""},
        {{'A', 'B', 'C'}, 8, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode_ascii(c.bytes, c.width), c.text);
    }
}

TEST(FormatSlots, WritesAFreeFrameAndZeroBlock) {
    Bytes card = card_with({save_in({0, 1, 2})});
    Bytes before = card;
    const std::size_t indices[] = {0};
    format_slots(card, indices);

    // The checksum is the XOR of the bytes before it: the two 0xFF link bytes cancel, which leaves
    // 0xA0.
    Bytes expected_frame(kFrameSize, 0);
    expected_frame[0] = 0xA0;
    expected_frame[8] = 0xFF;
    expected_frame[9] = 0xFF;
    expected_frame[127] = 0xA0;
    EXPECT_TRUE(std::equal(expected_frame.begin(), expected_frame.end(),
                           card.begin() + static_cast<std::ptrdiff_t>(frame_offset(0))));
    EXPECT_TRUE(std::all_of(card.begin() + static_cast<std::ptrdiff_t>(block_offset(0)),
                            card.begin() + static_cast<std::ptrdiff_t>(block_offset(1)),
                            [](std::uint8_t b) { return b == 0; }));
    // Nothing outside frame 1 and block 1 moved.
    for (std::size_t i = 0; i < kCardSize; ++i) {
        bool in_frame = i >= frame_offset(0) && i < frame_offset(1);
        bool in_block = i >= block_offset(0) && i < block_offset(1);
        if (!in_frame && !in_block) {
            ASSERT_EQ(card[i], before[i]) << i;
        }
    }

    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->saves.empty());
    // Slots 2 and 3 are orphans now; slot 1 is free.
    EXPECT_EQ(summary->warnings, (std::vector<std::string>{
                                     "slot 2: orphaned link treated as free",
                                     "slot 3: orphaned link treated as free",
                                 }));
    // Orphans count as free: slot 1, slots 2 and 3, and the twelve untouched ones make 15.
    EXPECT_EQ(summary->free_slots, 15u);
}

TEST(FormatSlots, SkipsIndicesPastTheLastSlot) {
    // The save sits at the last valid index, so clamping 15 or 200 to 14 instead of skipping them
    // would erase it and show in the comparison.
    Bytes card = card_with({save_in({14})});
    Bytes before = card;
    const std::size_t indices[] = {15, 200};
    format_slots(card, indices);
    EXPECT_EQ(card, before);
}

}  // namespace
}  // namespace quorvix::ps1
