// Fuzzes repair (plan_repair, rewrap_card) on the card a compact input
// describes (fuzz_input.h), written in one of the containers repair writes,
// with the container's own data possibly damaged.
//
// Input: a mode byte (bits 0..1 the container: raw, gme, vmp, mcx; bit 2
// damages the container's own data; bit 3 clears the card's signature), then
// the compact card.
//
// The repaired file, checked again, has exactly the findings repair left
// alone, and none of a kind repair mends unless a chain that is not whole
// remains; a second repair has nothing to do; only directory frames of
// mended slots (and of blocks a mended save's chain reached), the header
// frame's checksum and the container's own data change. And repair never
// lowers the number of blocks that carry a save's data (first, middle and
// last blocks) but by freeing middle and last blocks that no chain of the
// repaired card, broken or whole, can lead to: none that a chain reaches,
// and none while a chain is not whole.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/formats/gme.h"
#include "ps1/formats/vmp.h"
#include "ps1/health.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

constexpr std::array<std::string_view, 4> kContainers = {"raw", "gme", "vmp", "mcx"};

// The directory frames of a card, its signature or not.
std::vector<DirFrame> directory(ByteView card) {
    Bytes signed_card(card.begin(), card.end());
    signed_card[0] = 'M';
    signed_card[1] = 'C';
    return read_frames(signed_card)->frames;
}

void damage_container(Bytes& file, std::string_view format) {
    if (format == "gme") file[kGmeStatesOffset + 3] ^= 0x01;
    if (format == "vmp") file[kVmpSignatureLayout.signature_offset] ^= 0x01;
    if (format == "mcx") file.back() ^= 0x01;  // the checksum's last plain-text block
}

// The bytes repair may change in a card: the header frame's checksum, the
// directory frames of the slots with a finding it mends, and the frames the
// chain of a save with a mended finding reached.
void check_changes_stay_in_mended_frames(ByteView before, ByteView after,
                                         const std::vector<Finding>& findings,
                                         const std::vector<Finding>& left) {
    QUORVIX_FUZZ_CHECK(after.size() == before.size());
    const std::vector<DirFrame> frames = directory(before);
    std::array<bool, kSlotCount> mended{};
    for (const Finding& f : findings) {
        if (!f.slot || std::ranges::find(left, f) != left.end()) continue;
        mended[*f.slot - 1] = true;
        if (frames[*f.slot - 1].state != FrameState::First) continue;
        for (std::size_t b : find_links(frames, *f.slot - 1)) mended[b] = true;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i] || i == kChecksumOffset) continue;
        const std::size_t frame = i / kFrameSize;
        QUORVIX_FUZZ_CHECK(frame >= 1 && frame <= kSlotCount && mended[frame - 1]);
    }
}

bool carries_data(FrameState state) {
    return state == FrameState::First || state == FrameState::Middle || state == FrameState::Last;
}

// Whether the chain from first frame `start` is whole: middle blocks, each
// once, to a last block (or no link at all from a one-block save), none in
// another save's chain, as many as the size field counts.
bool is_whole(ByteView card, const std::vector<DirFrame>& frames, std::size_t start,
              const std::array<int, kSlotCount>& owners) {
    std::size_t blocks = 1;
    for (std::size_t cur = start; !(cur != start && frames[cur].state == FrameState::Last);) {
        const std::uint8_t next = frames[cur].next;
        if (next == kNoLink && cur == start) break;
        if (next >= kSlotCount || blocks == kSlotCount) return false;
        const FrameState state = frames[next].state;
        if (state != FrameState::Middle && state != FrameState::Last) return false;
        if (owners[next] > 1) return false;
        ++blocks;
        cur = next;
    }
    return read_u32le(card, frame_offset(start) + kSizeOffset) == blocks * kBlockSize;
}

// Whether every active chain of `card` is whole.
bool all_whole(ByteView card) {
    const std::vector<DirFrame> frames = directory(card);
    std::array<int, kSlotCount> owners{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (frames[i].state != FrameState::First) continue;
        for (std::size_t b : find_links(frames, i)) ++owners[b];
    }
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (frames[i].state == FrameState::First && !is_whole(card, frames, i, owners))
            return false;
    }
    return true;
}

// Repair frees only middle and last blocks, and only those that no chain of
// the repaired card can lead to; it never frees a first block.
void check_no_save_block_lost(ByteView before, ByteView after) {
    const std::vector<DirFrame> old_frames = directory(before);
    const std::vector<DirFrame> new_frames = directory(after);
    std::array<bool, kSlotCount> reached{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!starts_save(new_frames[i].state)) continue;
        for (std::size_t b : find_links(new_frames, i)) reached[b] = true;
    }
    const bool whole = all_whole(after);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!carries_data(old_frames[i].state) || carries_data(new_frames[i].state)) continue;
        QUORVIX_FUZZ_CHECK(old_frames[i].state != FrameState::First);
        QUORVIX_FUZZ_CHECK(whole && !reached[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::string_view format = kContainers[mode & 3];
    Bytes card = fuzz::expand_card(in.take(fuzz::kCompactCardSize), (mode & 8) == 0);

    Bytes file = *find_card_writer(format)->write_card(card);
    if (mode & 4) damage_container(file, format);
    Result<CardFile> read = read_card_file(file, "fuzz");
    if (!read) {
        // Only a card without its signature can be no card file at all.
        QUORVIX_FUZZ_CHECK((mode & 8) != 0 && format != "raw");
        return 0;
    }
    QUORVIX_FUZZ_CHECK(read->format->name == format);
    QUORVIX_FUZZ_CHECK(read->card == card);

    Result<RepairPlan> plan = plan_repair(file, *read);
    QUORVIX_FUZZ_CHECK(plan.has_value());
    Result<std::vector<Finding>> after = check_file(plan->file, "fuzz");
    QUORVIX_FUZZ_CHECK(after.has_value());
    QUORVIX_FUZZ_CHECK(*after == plan->left);

    Result<CardFile> reread = read_card_file(plan->file, "fuzz");
    QUORVIX_FUZZ_CHECK(reread.has_value() && reread->format->name == format);
    if (all_whole(reread->card)) {
        for (const Finding& f : *after) QUORVIX_FUZZ_CHECK(!is_mendable(f.code));
    }
    check_changes_stay_in_mended_frames(card, reread->card, check_card(card), plan->left);
    check_no_save_block_lost(card, reread->card);
    Result<RepairPlan> again = plan_repair(plan->file, *reread);
    QUORVIX_FUZZ_CHECK(again.has_value() && again->changes.empty());
    QUORVIX_FUZZ_CHECK(again->file == plan->file);
    return 0;
}
