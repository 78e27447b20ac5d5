/*
 * Brings a deleted save back by rewriting the state and checksum bytes of its directory frames in
 * a copy of the image; links and data blocks stay as they were. undelete_save finds the starting
 * frame, maps which blocks active saves hold, follows the deleted chain and looks for a name
 * clash. Each refusal comes before the copy is made, so a failure leaves no half-changed image.
 * Slots are 0-based in the code and 1-based in messages.
 */
#include "ps1/undelete.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "ps1/delete.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

// The state an undeleted frame gets back.
std::uint8_t restored_state(FrameState state) {
    // Chains from deleted_chain hold only deleted first, middle and last frames, so the default
    // case stands for DeletedLast.
    switch (state) {
        case FrameState::DeletedFirst:
            return state_byte(FrameState::First);
        case FrameState::DeletedMiddle:
            return state_byte(FrameState::Middle);
        default:
            return state_byte(FrameState::Last);
    }
}

// The deleted save that `target` names, as a 0-based index.
Result<std::size_t> find_deleted(const std::vector<DirFrame>& frames, std::string_view target) {
    if (std::optional<std::uint64_t> slot = parse_slot_number(target)) {
        if (*slot == 0 || *slot > kSlotCount) {
            return fail(fmt::format("no save at slot '{}': slots run 1..={}", text::visible(target),
                                    kSlotCount));
        }
        const auto k = static_cast<std::size_t>(*slot - 1);
        // An active save gets its own message; free, middle and last frames fall through to the
        // general one below.
        if (frames[k].state == FrameState::First) {
            return fail(fmt::format("the save at slot {} ({}) is not deleted", *slot,
                                    frames[k].save_name()));
        }
        if (frames[k].state != FrameState::DeletedFirst)
            return fail(fmt::format("no deleted save starts at slot {}", *slot));
        return k;
    }
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        // Active saves of the same name are passed over here and refused later in undelete_save.
        // Of several deleted saves sharing a name the lowest slot wins; the others can be reached
        // by slot number.
        if (frames[k].state == FrameState::DeletedFirst && frames[k].save_name() == target)
            return k;
    }
    return fail(fmt::format("deleted save '{}' not found on card", text::visible(target)));
}

// The refusal of undeleting `name`, and why.
Error refusal(const std::string& name, std::string_view why) {
    return Error(fmt::format("cannot undelete {}: {}; nothing changed", name, why));
}

// The deleted save's chain from `start` through deleted middle frames to a
// deleted last frame; otherwise the reason it cannot be followed, naming
// the active save a block now belongs to.
Result<std::vector<std::size_t>> deleted_chain(
    const std::vector<DirFrame>& frames, std::size_t start,
    const std::array<std::optional<std::size_t>, kSlotCount>& owner) {
    const std::string name = frames[start].save_name();
    auto refuse = [&](const std::string& why) { return std::unexpected(refusal(name, why)); };
    std::vector<std::size_t> chain = {start};
    // Each turn either returns or adds a slot not yet in the chain, so the walk ends after at most
    // kSlotCount blocks.
    for (std::size_t cur = start;;) {
        // A deleted last frame ends the chain whatever its link byte holds.
        if (cur != start && frames[cur].state == FrameState::DeletedLast) return chain;
        const std::uint8_t next = frames[cur].next;
        if (next == kNoLink) {
            if (cur == start) return chain;  // a one-block save
            return refuse(fmt::format("its chain ends at slot {} before a last block", cur + 1));
        }
        // Has to come before `next` is used as an index into `frames` and `owner`.
        if (next >= kSlotCount)
            return refuse(fmt::format("slot {} links outside the card (0x{:02X})", cur + 1, next));
        // Tested before the state, so that a link back to the start is reported as a loop and not
        // as another deleted save. With slots 3 -> 5 -> 3 the refusal names slot 3.
        if (std::ranges::find(chain, next) != chain.end())
            return refuse(fmt::format("its chain loops back to slot {}", next + 1));
        switch (frames[next].state) {
            case FrameState::DeletedMiddle:
            case FrameState::DeletedLast:
                chain.push_back(next);
                cur = next;
                // Continues the outer loop with the new `cur`; the `break` further down leaves
                // only the switch and lands on the unknown-state refusal.
                continue;
            case FrameState::Free:
                return refuse(fmt::format("slot {} is free now", next + 1));
            case FrameState::DeletedFirst:
                return refuse(fmt::format("slot {} starts another deleted save", next + 1));
            case FrameState::First:
            case FrameState::Middle:
            case FrameState::Last:
                // A frame can be marked active without lying on any active save's chain; it then
                // has no owner to name.
                if (owner[next]) {
                    return refuse(fmt::format("slot {} now belongs to {}", next + 1,
                                              frames[*owner[next]].save_name()));
                }
                return refuse(fmt::format("slot {} is no longer part of it", next + 1));
            case FrameState::Other:
                break;
        }
        return refuse(fmt::format("slot {} has an unknown state", next + 1));
    }
}

}  // namespace

Result<UndeleteResult> undelete_save(ByteView image, std::string_view target) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::vector<DirFrame>& frames = read->frames;
    Result<std::size_t> start = find_deleted(frames, target);
    if (!start) return std::unexpected(std::move(start.error()));
    const std::string name = frames[*start].save_name();

    // The active save whose chain holds each block, the lowest first.
    std::array<std::optional<std::size_t>, kSlotCount> owner{};
    // Runs from the highest slot down so that a lower save overwrites a higher one claiming the
    // same block. Testing before the decrement lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = kSlotCount; i-- > 0;) {
        if (frames[i].state != FrameState::First) continue;
        for (std::size_t b : find_links(frames, i)) owner[b] = i;
    }

    Result<std::vector<std::size_t>> chain = deleted_chain(frames, *start, owner);
    if (!chain) return std::unexpected(std::move(chain.error()));
    for (std::size_t b : *chain) {
        // Catches what the states alone don't show: a frame still marked deleted, the starting one
        // included, that an active save's chain links to.
        if (owner[b]) {
            return std::unexpected(refusal(name, fmt::format("slot {} now belongs to {}", b + 1,
                                                             frames[*owner[b]].save_name())));
        }
    }
    // Undeleting must not leave two active saves with one name.
    for (std::size_t j = 0; j < kSlotCount; ++j) {
        if (frames[j].state == FrameState::First && frames[j].save_name() == name) {
            return std::unexpected(
                refusal(name, fmt::format("the active save in slot {} has the same name", j + 1)));
        }
    }

    UndeleteResult out{Bytes(image.begin(), image.end()), {name, *chain, chain->size()}};
    for (std::size_t b : *chain) {
        const std::size_t base = frame_offset(b);
        // The new state is chosen from the frames read at the start, not from the copy being
        // changed.
        out.image[base + kStateOffset] = restored_state(frames[b].state);
        // Computed from the copy after the state byte is written; in the other order the checksum
        // would describe the deleted frame.
        out.image[base + kChecksumOffset] =
            frame_checksum(ByteView(out.image).subspan(base, kFrameSize));
    }
    return out;
}

}  // namespace quorvix::ps1
