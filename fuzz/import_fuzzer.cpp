// Fuzzes save import (import_save, import_save_overwrite).
//
// Input: a flags byte, a name byte, the target card in compact form (3068
// bytes), then the source card in compact form. Flags: bit 0 overwrite,
// bit 1 use the target as the source too, bits 2 and 3 leave the target's or
// the source's header as the input has it instead of forcing "MC". The name
// byte picks the save name of a source frame (low nibble 0..14) or of a
// target frame (low nibble 15, high nibble the frame).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/facts.h"
#include "ps1/import.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

std::optional<std::size_t> lowest_named(const std::vector<DirFrame>& frames,
                                        std::string_view name) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (starts_save(frames[i].state) && frames[i].save_name() == name) return i;
    }
    return std::nullopt;
}

// Slots of the target reached by any save's chain.
std::array<bool, kSlotCount> reached_slots(const std::vector<DirFrame>& frames) {
    std::array<bool, kSlotCount> reached{};
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!starts_save(frames[i].state)) continue;
        for (std::size_t s : find_links(frames, i)) reached[s] = true;
    }
    return reached;
}

void check_success(const Bytes& target, const Bytes& source, const std::string& name,
                   const std::vector<DirFrame>& target_frames,
                   const std::vector<std::size_t>& chain, const std::vector<std::size_t>& old,
                   const ImportResult& result) {
    const ImportReport& report = result.report;
    const std::size_t n = chain.size();
    QUORVIX_FUZZ_CHECK(report.name == name);
    QUORVIX_FUZZ_CHECK(report.blocks == n);
    QUORVIX_FUZZ_CHECK(report.slots.size() == n);

    // The save takes the n lowest usable slots: free frames, orphaned link
    // frames and the replaced save's slots.
    const std::set<std::size_t> replaced(old.begin(), old.end());
    const std::array<bool, kSlotCount> reached = reached_slots(target_frames);
    std::vector<std::size_t> usable;
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        const FrameState state = target_frames[s].state;
        if (replaced.count(s) != 0 || state == FrameState::Free ||
            (is_link_state(state) && !reached[s])) {
            usable.push_back(s);
        }
    }
    QUORVIX_FUZZ_CHECK(usable.size() >= n);
    QUORVIX_FUZZ_CHECK(std::equal(report.slots.begin(), report.slots.end(), usable.begin()));

    const Bytes& image = result.image;
    QUORVIX_FUZZ_CHECK(image.size() == target.size());
    fuzz::SlotSet changed{};
    for (std::size_t s : report.slots) changed[s] = true;
    for (std::size_t s : old) changed[s] = true;
    QUORVIX_FUZZ_CHECK(fuzz::same_outside(target, image, changed));
    // Replaced slots the new save did not reuse are left formatted.
    for (std::size_t s : old) {
        if (std::ranges::find(report.slots, s) == report.slots.end()) {
            QUORVIX_FUZZ_CHECK(fuzz::is_formatted(image, s));
        }
    }

    const std::size_t size = n * kBlockSize;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t d = report.slots[k];
        const std::size_t s = chain[k];
        QUORVIX_FUZZ_CHECK(
            std::equal(image.begin() + static_cast<std::ptrdiff_t>(block_offset(d)),
                       image.begin() + static_cast<std::ptrdiff_t>(block_offset(d) + kBlockSize),
                       source.begin() + static_cast<std::ptrdiff_t>(block_offset(s))));
        const ByteView frame = ByteView(image).subspan(frame_offset(d), kFrameSize);
        const ByteView from = ByteView(source).subspan(frame_offset(s), kFrameSize);
        for (std::size_t i = 0; i < kChecksumOffset; ++i) {
            if (i == kStateOffset || i == kLinkOffset || i == kLinkHighOffset) continue;
            if (k == 0 && i >= kSizeOffset && i < kSizeOffset + 3) continue;
            QUORVIX_FUZZ_CHECK(frame[i] == from[i]);
        }
        const std::uint8_t state = k == 0 ? 0x51 : (k + 1 == n ? 0x53 : 0x52);
        QUORVIX_FUZZ_CHECK(frame[kStateOffset] == state);
        if (k + 1 < n) {
            QUORVIX_FUZZ_CHECK(frame[kLinkOffset] == report.slots[k + 1]);
            QUORVIX_FUZZ_CHECK(frame[kLinkHighOffset] == 0x00);
        } else {
            QUORVIX_FUZZ_CHECK(frame[kLinkOffset] == kNoLink);
            QUORVIX_FUZZ_CHECK(frame[kLinkHighOffset] == kNoLink);
        }
        if (k == 0) {
            QUORVIX_FUZZ_CHECK(frame[kSizeOffset] == (size & 0xFF));
            QUORVIX_FUZZ_CHECK(frame[kSizeOffset + 1] == ((size >> 8) & 0xFF));
            QUORVIX_FUZZ_CHECK(frame[kSizeOffset + 2] == ((size >> 16) & 0xFF));
        }
        QUORVIX_FUZZ_CHECK(frame[kChecksumOffset] == frame_checksum(frame));
    }

    // The result parses and holds the save, live, where the report says.
    const Result<CardSummary> after = parse_raw(image);
    QUORVIX_FUZZ_CHECK(after.has_value());
    const auto imported =
        std::ranges::find(after->saves, report.slots.front(), &SlotInfo::slot_index);
    QUORVIX_FUZZ_CHECK(imported != after->saves.end());
    QUORVIX_FUZZ_CHECK(imported->name == name);
    QUORVIX_FUZZ_CHECK(imported->blocks == n);
    QUORVIX_FUZZ_CHECK(!imported->deleted);

    // Other saves stay where they were, unless their chain ran into the
    // replaced save (a chain may grow into the new frames; it never shrinks).
    const Result<CardSummary> before = parse_raw(target);
    QUORVIX_FUZZ_CHECK(before.has_value());
    for (const SlotInfo& save : before->saves) {
        const std::vector<std::size_t> save_chain = find_links(target_frames, save.slot_index);
        if (std::ranges::any_of(save_chain,
                                [&](std::size_t s) { return replaced.count(s) != 0; })) {
            continue;
        }
        const auto found = std::ranges::find(after->saves, save.slot_index, &SlotInfo::slot_index);
        QUORVIX_FUZZ_CHECK(found != after->saves.end());
        QUORVIX_FUZZ_CHECK(found->name == save.name);
        QUORVIX_FUZZ_CHECK(found->title == save.title);
        QUORVIX_FUZZ_CHECK(found->blocks >= save.blocks);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t flags = in.byte();
    const std::uint8_t pick = in.byte();
    const bool overwrite = (flags & 1) != 0;
    const Bytes target = fuzz::expand_card(in.take(fuzz::kCompactCardSize), (flags & 4) == 0);
    const Bytes source = (flags & 2) != 0 ? target : fuzz::expand_card(in.rest(), (flags & 8) == 0);

    const Result<Frames> target_read = read_frames(target);
    const Result<Frames> source_read = read_frames(source);
    std::string name;
    if ((pick & 0x0F) < kSlotCount) {
        if (source_read) name = source_read->frames[pick & 0x0F].save_name();
    } else if (target_read) {
        name = target_read->frames[(pick >> 4) % kSlotCount].save_name();
    }

    const Result<ImportResult> result =
        overwrite ? import_save_overwrite(target, source, name) : import_save(target, source, name);

    // What must happen, in the order the checks are made.
    if (!target_read || !source_read) {
        QUORVIX_FUZZ_CHECK(!result);
        const Error& first = !target_read ? target_read.error() : source_read.error();
        QUORVIX_FUZZ_CHECK(result.error().message() == first.message());
        return 0;
    }
    const std::vector<DirFrame>& target_frames = target_read->frames;
    const std::optional<std::size_t> source_start = lowest_named(source_read->frames, name);
    if (!source_start) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(result.error().message() ==
                           fmt::format("save '{}' not found in source card", text::visible(name)));
        return 0;
    }
    const std::vector<std::size_t> chain = find_links(source_read->frames, *source_start);
    const std::optional<std::size_t> existing = lowest_named(target_frames, name);
    if (existing && !overwrite) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(
            result.error().message() ==
            fmt::format("save '{}' already exists on target card", text::visible(name)));
        return 0;
    }
    std::vector<std::size_t> old;
    if (existing) old = find_links(target_frames, *existing);
    // The replaced save's slots are never counted free by the parser (its
    // first frame starts a save, the rest are reached by its chain).
    const Result<CardSummary> summary = parse_raw(target);
    QUORVIX_FUZZ_CHECK(summary.has_value());
    const std::size_t usable =
        summary->free_slots + std::set<std::size_t>(old.begin(), old.end()).size();
    if (usable < chain.size()) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(result.error().message() ==
                           fmt::format("not enough free slots: '{}' needs {} block(s), target has "
                                       "{} free",
                                       text::visible(name), chain.size(), usable));
        return 0;
    }
    QUORVIX_FUZZ_CHECK(result.has_value());
    check_success(target, source, name, target_frames, chain, old, *result);
    return 0;
}
