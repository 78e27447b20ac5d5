/*
 * Both ways of renaming go through one routine: it finds the save, copies the image, lets a
 * callback edit the copied frame and reseals it. Only then does it decode the edited frame and
 * test that name against the other saves, so names compare as a card reads them, not as typed. A
 * refusal discards the copy, and the caller's image is only read.
 */
#include "ps1/rename.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "ps1/save_file.h"
#include "ps1/target.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kCodeLetters = 4;
constexpr std::size_t kCodeDigits = 5;

// Chooses the save `target` names, lets `write_name` rewrite the name field
// of its first frame in a copy of the image, and reseals that frame.
template <class WriteName>
Result<RenameResult> rewrite_name(ByteView image, std::string_view target, WriteName write_name) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::vector<DirFrame>& frames = read->frames;
    Result<std::size_t> start = find_target(frames, target);
    if (!start) return std::unexpected(std::move(start.error()));

    RenameResult out;
    out.image.assign(image.begin(), image.end());
    const auto frame = std::span(out.image).subspan(frame_offset(*start), kFrameSize);
    write_name(frame);
    // change_region's callback leaves the checksum stale, so the seal has to come after the
    // callback and before the frame is decoded.
    seal_frame(frame);
    out.old_name = frames[*start].save_name();
    out.new_name = decode_frame(frame).save_name();

    // Skipping the save's own slot lets it keep its name. Continuation frames are passed over
    // because they may carry the name of the save they belong to.
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (k != *start && starts_save(frames[k].state) && frames[k].save_name() == out.new_name)
            return fail(
                fmt::format("save '{}' already exists on card", text::visible(out.new_name)));
    }
    // The shape test needs the raw 20 bytes, since trimming could shift the fixed positions:
    // "BASLUS-0001" leaves a zero where the fifth digit belongs and so warns.
    const auto field = frame.subspan(kSaveNameOffset, kSaveNameWidth);
    if (!looks_like_ps1_name(std::string(field.begin(), field.end()))) {
        out.warnings.push_back(
            fmt::format("{} does not look like a PS1 save name (region prefix and product code "
                        "such as BASLUS-00892); games find saves by that name",
                        text::visible(out.new_name)));
    }
    return out;
}

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<RenameResult> rename_save(ByteView image, std::string_view target,
                                 std::string_view new_name) {
    // Checked before the image is read; write_save_name relies on the 20-byte limit.
    if (!valid_save_name(new_name)) return std::unexpected(bad_save_name(new_name));
    return rewrite_name(image, target, [new_name](std::span<std::uint8_t> frame) {
        write_save_name(frame, new_name);
    });
}

Result<RenameResult> change_region(ByteView image, std::string_view target,
                                   std::string_view prefix) {
    return rewrite_name(image, target, [prefix](std::span<std::uint8_t> frame) {
        const auto field = frame.subspan(kRegionOffset, kRegionWidth);
        // A prefix shorter than the field leaves zeros behind it, and a longer one is cut.
        std::ranges::fill(field, 0);
        std::ranges::copy(prefix.substr(0, kRegionWidth), field.begin());
    });
}

bool looks_like_ps1_name(std::string_view field) {
    // 2 + 4 + 1 + 5 = 12 bytes at least, which keeps the slices and the dash lookup in range; what
    // follows them is ignored.
    if (field.size() < kRegionWidth + kCodeLetters + 1 + kCodeDigits) return false;
    const std::string_view region = field.substr(0, kRegionWidth);
    const std::string_view letters = field.substr(kRegionWidth, kCodeLetters);
    const std::string_view digits = field.substr(kRegionWidth + kCodeLetters + 1, kCodeDigits);
    return std::ranges::any_of(
               kRegionPrefixes,
               [region](const RegionPrefix& row) { return row.prefix == region; }) &&
           std::ranges::all_of(letters, is_capital) && field[kRegionWidth + kCodeLetters] == '-' &&
           std::ranges::all_of(digits, is_digit);
}

}  // namespace quorvix::ps1
