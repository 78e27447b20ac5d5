// Fuzzes bringing a deleted save back (undelete_save) on the card of a
// compact input.
//
// Input: a mode byte, an argument byte, then the compact card
// (fuzz_input.h); the target is made from them as for delete
// (fuzz_target.h).
//
// The outcome is worked out the plain way: undelete succeeds exactly when
// the target names a deleted save whose chain runs through deleted middle
// frames to a deleted last frame (or is one block without a link), no block
// of it lies in an active save's chain and no active save has its name.
// Then only the state bytes and checksums of the chain's frames change, each
// state to its active twin, and the card holds one active save of that name,
// whose chain is the one restored. A refusal changes nothing and its message
// holds no control character.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "ps1/card.h"
#include "ps1/undelete.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

// The deleted save the target names.
std::optional<std::size_t> reference_start(const std::vector<DirFrame>& frames,
                                           std::string_view target) {
    if (std::optional<std::uint64_t> v = fuzz::reference_slot(target)) {
        if (*v == 0 || *v > kSlotCount) return std::nullopt;
        const auto k = static_cast<std::size_t>(*v - 1);
        if (frames[k].state != FrameState::DeletedFirst) return std::nullopt;
        return k;
    }
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (frames[k].state == FrameState::DeletedFirst && frames[k].save_name() == target)
            return k;
    }
    return std::nullopt;
}

// The deleted chain from `start`, when it is whole.
std::optional<std::vector<std::size_t>> reference_chain(const std::vector<DirFrame>& frames,
                                                        std::size_t start) {
    std::vector<std::size_t> chain = {start};
    for (std::size_t cur = start;;) {
        if (cur != start && frames[cur].state == FrameState::DeletedLast) return chain;
        const std::uint8_t next = frames[cur].next;
        if (next == kNoLink) {
            if (cur == start) return chain;
            return std::nullopt;
        }
        if (next >= kSlotCount || std::ranges::find(chain, next) != chain.end())
            return std::nullopt;
        const FrameState state = frames[next].state;
        if (state != FrameState::DeletedMiddle && state != FrameState::DeletedLast)
            return std::nullopt;
        chain.push_back(next);
        cur = next;
    }
}

// The chain undelete must restore, or nothing when it must refuse.
std::optional<std::vector<std::size_t>> expected_chain(const std::vector<DirFrame>& frames,
                                                       std::string_view target) {
    const std::optional<std::size_t> start = reference_start(frames, target);
    if (!start) return std::nullopt;
    std::optional<std::vector<std::size_t>> chain = reference_chain(frames, *start);
    if (!chain) return std::nullopt;
    const std::string name = frames[*start].save_name();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (frames[i].state != FrameState::First) continue;
        if (frames[i].save_name() == name) return std::nullopt;
        for (std::size_t b : find_links(frames, i)) {
            if (std::ranges::find(*chain, b) != chain->end()) return std::nullopt;
        }
    }
    return chain;
}

FrameState active_twin(FrameState state) {
    switch (state) {
        case FrameState::DeletedFirst:
            return FrameState::First;
        case FrameState::DeletedMiddle:
            return FrameState::Middle;
        default:
            return FrameState::Last;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::TargetInput input = fuzz::read_target_input(data, size);
    const Bytes& card = input.card;
    const std::vector<DirFrame>& frames = input.frames;
    const std::string& target = input.target;

    const std::optional<std::vector<std::size_t>> chain = expected_chain(frames, target);
    const Result<UndeleteResult> result = undelete_save(card, target);
    QUORVIX_FUZZ_CHECK(result.has_value() == chain.has_value());
    if (!result) {
        const std::string message = result.error().message();
        QUORVIX_FUZZ_CHECK(!message.empty());
        QUORVIX_FUZZ_CHECK(std::ranges::none_of(
            message, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }));
        return 0;
    }

    const std::size_t start = chain->front();
    const std::string name = frames[start].save_name();
    QUORVIX_FUZZ_CHECK(result->report.slots == *chain);
    QUORVIX_FUZZ_CHECK(result->report.blocks == chain->size());
    QUORVIX_FUZZ_CHECK(result->report.name == name);

    // Only the chain's state bytes and checksums change.
    const Bytes& image = result->image;
    QUORVIX_FUZZ_CHECK(image.size() == card.size());
    std::array<bool, kSlotCount> restored{};
    for (std::size_t slot : *chain) restored[slot] = true;
    for (std::size_t i = 0; i < card.size(); ++i) {
        if (card[i] == image[i]) continue;
        const std::size_t frame = i / kFrameSize;
        const std::size_t at = i % kFrameSize;
        QUORVIX_FUZZ_CHECK(frame >= 1 && frame <= kSlotCount && restored[frame - 1]);
        QUORVIX_FUZZ_CHECK(at == kStateOffset || at == kChecksumOffset);
    }
    for (std::size_t slot : *chain) {
        const ByteView frame = ByteView(image).subspan(frame_offset(slot), kFrameSize);
        QUORVIX_FUZZ_CHECK(decode_state(frame[kStateOffset]) == active_twin(frames[slot].state));
        QUORVIX_FUZZ_CHECK(frame[kChecksumOffset] == frame_checksum(frame));
    }

    // One active save of that name, whose chain is the one restored.
    Result<Frames> after = read_frames(image);
    QUORVIX_FUZZ_CHECK(after.has_value());
    std::size_t named = 0;
    for (const DirFrame& f : after->frames)
        named += f.state == FrameState::First && f.save_name() == name ? 1 : 0;
    QUORVIX_FUZZ_CHECK(named == 1);
    QUORVIX_FUZZ_CHECK(find_links(after->frames, start) == *chain);
    return 0;
}
