// Fuzzes renaming a save (rename_save, change_region) on the card of a
// compact input.
//
// Input: a mode byte, an argument byte, the compact card, the target's text
// (fuzz_target.h: mode 0 a slot number, 1 a frame's save name, 2 a text
// from the input), then a byte choosing the rename (even: the name that
// follows, up to 24 bytes; odd: a region prefix, one of the three when its
// bit 1 is clear, else the two bytes that follow).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "fuzz_input.h"
#include "fuzz_target.h"
#include "ps1/card.h"
#include "ps1/rename.h"
#include "ps1/save_file.h"
#include "ps1/target.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::uint8_t arg = in.byte();
    const Bytes card = fuzz::expand_card(in.take(fuzz::kCompactCardSize));
    const Result<Frames> read = read_frames(card);
    QUORVIX_FUZZ_CHECK(read.has_value());
    const std::vector<DirFrame>& frames = read->frames;
    const std::string target = fuzz::make_target(mode, arg, in, frames);
    const std::uint8_t how = in.byte();
    const bool region = (how & 1) != 0;
    std::string argument;
    if (!region) {
        argument = std::string(in.text(24));
    } else if ((how & 2) == 0) {
        argument = std::string(kRegionPrefixes.at((how >> 2) % kRegionPrefixes.size()).prefix);
    } else {
        argument = std::string(in.text(2));
    }

    const Result<RenameResult> result =
        region ? change_region(card, target, argument) : rename_save(card, target, argument);
    const Result<std::size_t> start = find_target(frames, target);

    // The refusals, in the order they are made: the name, the target, a name
    // another save has.
    if (!region && !valid_save_name(argument)) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(result.error().message() == bad_save_name(argument).message());
        return 0;
    }
    if (!start) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(result.error().message() == start.error().message());
        return 0;
    }

    // The name field the rename gives the save, worked out the plain way.
    Bytes field(card.begin() + static_cast<std::ptrdiff_t>(frame_offset(*start) + kSaveNameOffset),
                card.begin() + static_cast<std::ptrdiff_t>(frame_offset(*start) + kSaveNameOffset +
                                                           kSaveNameWidth));
    if (region) {
        std::fill_n(field.begin(), kRegionWidth, 0);
        std::copy_n(argument.begin(), std::min(argument.size(), kRegionWidth), field.begin());
    } else {
        std::fill(field.begin(), field.end(), 0);
        std::ranges::copy(argument, field.begin());
    }
    Bytes renamed = card;
    std::ranges::copy(field, renamed.begin() + static_cast<std::ptrdiff_t>(frame_offset(*start) +
                                                                           kSaveNameOffset));
    const std::string new_name =
        decode_frame(ByteView(renamed).subspan(frame_offset(*start), kFrameSize)).save_name();
    bool taken = false;
    for (std::size_t k = 0; k < kSlotCount; ++k)
        taken = taken ||
                (k != *start && starts_save(frames[k].state) && frames[k].save_name() == new_name);
    if (taken) {
        QUORVIX_FUZZ_CHECK(!result);
        QUORVIX_FUZZ_CHECK(
            result.error().message() ==
            fmt::format("save '{}' already exists on card", text::visible(new_name)));
        return 0;
    }
    QUORVIX_FUZZ_CHECK(result.has_value());

    // Only the name field of the save's first frame and that frame's
    // checksum change; the frame's checksum is right.
    const Bytes& image = result->image;
    QUORVIX_FUZZ_CHECK(image.size() == card.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::size_t at = i - frame_offset(*start);
        const bool may_change = i >= frame_offset(*start) && at < kFrameSize &&
                                ((at >= kSaveNameOffset && at < kSaveNameOffset + kSaveNameWidth) ||
                                 at == kChecksumOffset);
        if (!may_change) QUORVIX_FUZZ_CHECK(image[i] == card[i]);
    }
    const ByteView frame = ByteView(image).subspan(frame_offset(*start), kFrameSize);
    QUORVIX_FUZZ_CHECK(std::ranges::equal(frame.subspan(kSaveNameOffset, kSaveNameWidth), field));
    QUORVIX_FUZZ_CHECK(frame[kChecksumOffset] == frame_checksum(frame));
    QUORVIX_FUZZ_CHECK(result->old_name == frames[*start].save_name());
    QUORVIX_FUZZ_CHECK(result->new_name == new_name);
    const bool looks = looks_like_ps1_name(std::string(field.begin(), field.end()));
    QUORVIX_FUZZ_CHECK(result->warnings.size() == (looks ? 0U : 1U));

    // The card reads the save under its new name, in the same slot.
    const Result<Frames> after = read_frames(image);
    QUORVIX_FUZZ_CHECK(after.has_value());
    QUORVIX_FUZZ_CHECK(after->frames[*start].state == frames[*start].state);
    QUORVIX_FUZZ_CHECK(after->frames[*start].save_name() == new_name);
    return 0;
}
