// Fuzzes the raw card parser: read_frames, find_links, parse_raw and
// format_slots, on the input as it is and on the card its compact form
// describes (fuzz_input.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/title.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

// Bytes from 0x80 up fail on either kind of char: a signed one is negative and below 0x20, an
// unsigned one is above 0x7E. Inner spaces pass, but a space at either end fails, so the field
// must come back trimmed. An empty string passes.
bool is_printable_ascii(const std::string& s) {
    for (char c : s) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return s.empty() || (s.front() != ' ' && s.back() != ' ');
}

// Everything parse_raw promises about a card it accepted.
void check_summary(ByteView image, const Frames& read, const CardSummary& summary) {
    const std::vector<DirFrame>& frames = read.frames;
    QUORVIX_FUZZ_CHECK(frames.size() == kSlotCount);

    // Counted from the image's own bytes, so the number of warnings is held against something the
    // parser did not produce. The count is used again at the end, where the summary's warnings add
    // the orphans to it.
    std::size_t bad_checksums = 0;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        ByteView frame = image.subspan(frame_offset(i), kFrameSize);
        if (frame_checksum(frame) != frame[kChecksumOffset]) ++bad_checksums;
        QUORVIX_FUZZ_CHECK(frames[i].state == decode_state(frame[kStateOffset]));
        QUORVIX_FUZZ_CHECK(frames[i].next == frame[kLinkOffset]);
        QUORVIX_FUZZ_CHECK(is_printable_ascii(frames[i].region));
        QUORVIX_FUZZ_CHECK(frames[i].region.size() <= kRegionWidth);
        QUORVIX_FUZZ_CHECK(is_printable_ascii(frames[i].product_code));
        QUORVIX_FUZZ_CHECK(frames[i].product_code.size() <= kProductWidth);
        QUORVIX_FUZZ_CHECK(is_printable_ascii(frames[i].identifier));
        QUORVIX_FUZZ_CHECK(frames[i].identifier.size() <= kIdentifierWidth);
    }
    QUORVIX_FUZZ_CHECK(read.warnings.size() == bad_checksums);

    // Slots entered by the chain of at least one save, filled in the loop over the saves and read
    // by the free count after it.
    std::array<bool, kSlotCount> reached{};
    std::size_t expected_saves = 0;
    for (std::size_t i = 0; i < kSlotCount; ++i) expected_saves += starts_save(frames[i].state);
    QUORVIX_FUZZ_CHECK(summary.saves.size() == expected_saves);

    // Slot indices must strictly rise, which rules out duplicates. With the count above and the
    // starts_save check below, the list then holds every starting slot exactly once.
    std::optional<std::size_t> previous;
    for (const SlotInfo& info : summary.saves) {
        QUORVIX_FUZZ_CHECK(info.slot_index < kSlotCount);
        QUORVIX_FUZZ_CHECK(!previous || *previous < info.slot_index);
        previous = info.slot_index;
        const DirFrame& first = frames[info.slot_index];
        QUORVIX_FUZZ_CHECK(starts_save(first.state));
        QUORVIX_FUZZ_CHECK(info.deleted == (first.state == FrameState::DeletedFirst));
        QUORVIX_FUZZ_CHECK(info.name == first.save_name());
        QUORVIX_FUZZ_CHECK(info.blocks >= 1 && info.blocks <= kMaxChain);
        QUORVIX_FUZZ_CHECK(info.size == info.blocks * kBlockSize);

        // The chain is followed again from the frames alone. Its length is compared first, and
        // since blocks is at least 1, front() has an element to read.
        const std::vector<std::size_t> chain = find_links(frames, info.slot_index);
        QUORVIX_FUZZ_CHECK(chain.size() == info.blocks);
        QUORVIX_FUZZ_CHECK(chain.front() == info.slot_index);
        for (std::size_t k = 0; k < chain.size(); ++k) {
            QUORVIX_FUZZ_CHECK(chain[k] < kSlotCount);
            if (k > 0) {
                // Each step must be the link stored in the frame before it and must land on a link
                // frame.
                QUORVIX_FUZZ_CHECK(frames[chain[k - 1]].next == chain[k]);
                QUORVIX_FUZZ_CHECK(is_link_state(frames[chain[k]].state));
            }
            // Marked, not added up, because chains may meet: if the saves at slots 0 and 1 both
            // lead to slot 2, their lengths total four but only three slots are taken.
            reached[chain[k]] = true;
        }

        const std::optional<std::string> title =
            decode_title(image.subspan(block_offset(info.slot_index) + kTitleOffset, kTitleSize));
        // A title that does not decode gives way to the save name.
        QUORVIX_FUZZ_CHECK(info.title == title.value_or(info.name));
        QUORVIX_FUZZ_CHECK(text::is_valid_utf8(info.title));
        if (first.region == "BA") {
            QUORVIX_FUZZ_CHECK(info.region == "America");
        } else if (first.region == "BE") {
            QUORVIX_FUZZ_CHECK(info.region == "Europe");
        } else if (first.region == "BI") {
            QUORVIX_FUZZ_CHECK(info.region == "Japan");
        } else {
            // Any other region code, the empty one included, is passed on unchanged.
            QUORVIX_FUZZ_CHECK(info.region == first.region);
        }
    }

    // A slot is free, or reached by a save's chain, or neither (an Other
    // frame): never both, so the two counts never add up past the slots.
    std::size_t reached_count = 0;
    std::size_t orphans = 0;
    std::size_t expected_free = 0;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        reached_count += reached[i];
        const FrameState state = frames[i].state;
        if (state == FrameState::Free) ++expected_free;
        // A link frame that no chain enters is an orphan: it counts as free and brings one
        // warning. With a save in slots 0 to 2, an orphan at 5 and the rest Free, 12 slots are
        // free and 3 reached, 15 in all; an Other frame would lower that sum.
        if (is_link_state(state) && !reached[i]) {
            ++expected_free;
            ++orphans;
        }
    }
    QUORVIX_FUZZ_CHECK(summary.free_slots == expected_free);
    QUORVIX_FUZZ_CHECK(summary.free_slots + reached_count <= kSlotCount);
    QUORVIX_FUZZ_CHECK(summary.warnings.size() == bad_checksums + orphans);
}

// Both entry points must accept the same images and refuse with the same message. A refused image
// ends here, as there are no frames or summary to compare.
void check_image(ByteView image) {
    Result<Frames> read = read_frames(image);
    Result<CardSummary> summary = parse_raw(image);
    QUORVIX_FUZZ_CHECK(read.has_value() == is_raw_card(image));
    QUORVIX_FUZZ_CHECK(summary.has_value() == read.has_value());
    if (!summary) {
        QUORVIX_FUZZ_CHECK(summary.error().message() == read.error().message());
        return;
    }
    check_summary(image, *read, *summary);
}

// format_slots clears the listed slots, skips out-of-range indices, and
// touches nothing else.
void check_format(const Bytes& image, ByteView picks) {
    std::vector<std::size_t> indices;
    // Repeats are kept, so format_slots also meets the same index twice: bytes 0 and 17 both give
    // slot 0, while byte 32 gives 15.
    for (std::uint8_t b : picks) indices.push_back(b % 17);  // 15 and 16 must be skipped
    Bytes formatted = image;
    format_slots(formatted, indices);
    fuzz::SlotSet cleared{};
    for (std::size_t i : indices) {
        if (i < kSlotCount) cleared[i] = true;
    }
    QUORVIX_FUZZ_CHECK(fuzz::same_outside(image, formatted, cleared));
    Result<Frames> read = read_frames(formatted);
    // Holds only if the image was a readable card to begin with, so callers must pass one;
    // clearing slots must not undo that.
    QUORVIX_FUZZ_CHECK(read.has_value());
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        if (!cleared[i]) continue;
        QUORVIX_FUZZ_CHECK(fuzz::is_formatted(formatted, i));
        QUORVIX_FUZZ_CHECK(read->frames[i].state == FrameState::Free);
        QUORVIX_FUZZ_CHECK(read->frames[i].next == kNoLink);
    }
    // Clearing part of a save changes what the rest means. If 0 leads to 1 and 2 and only 0 is
    // cleared, 1 and 2 become orphans unless another chain enters them, and the summary has to
    // follow.
    check_image(formatted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    check_image(input);
    const Bytes card = fuzz::expand_card(input);
    check_image(card);
    // The last four bytes pick the slots, so 10 bytes of input give bytes 6 to 9. Below four the
    // offset is the size itself, which yields no picks, where size - 4 would wrap around.
    check_format(card, input.subspan(size < 4 ? size : size - 4));
    return 0;
}
