/*
 * Copies one save between card images held in memory. The import functions read both directories,
 * target first, settle on a source slot by name or number, and hand over to place, which works on
 * its own copy of the target. place frees a replaced save, gathers the usable slots, and only then
 * lets copy_save and write_save move the frames and blocks, so a failure returns no image and
 * leaves the inputs alone. choose_source_save stands apart: it turns a user's choice, or the lack
 * of one, into a source slot.
 */
#include "ps1/import.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "ps1/save_file.h"
#include "ps1/target.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

// The lowest slot whose frame starts a save (deleted or not) named `name`.
std::optional<std::size_t> find_save(const std::vector<DirFrame>& frames, std::string_view name) {
    // Deleted saves match too, so one of them can be the source of an import or stand in the way
    // on the target.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (starts_save(frames[i].state) && frames[i].save_name() == name) return i;
    }
    return std::nullopt;
}

// Copies the save whose chain starts at source slot `source_start` into the
// target's usable slots, looked up on the target and reported as `name`. With
// `new_field` the name field of its first frame is rewritten to hold it.
Result<ImportResult> place(ByteView target, const std::vector<DirFrame>& target_frames,
                           ByteView source, const std::vector<DirFrame>& source_frames,
                           std::size_t source_start, std::string_view name, bool overwrite,
                           std::optional<std::string_view> new_field) {
    const std::vector<std::size_t> chain = find_links(source_frames, source_start);
    // A chain that loops counts 16 blocks, one more than a card has slots, so the space check
    // below refuses it.
    const std::size_t n = chain.size();

    // All changes go to this copy; target and target_frames keep describing the card as it was.
    Bytes image(target.begin(), target.end());

    std::array<bool, kSlotCount> replaced{};
    if (std::optional<std::size_t> existing = find_save(target_frames, name)) {
        if (!overwrite)
            return fail(
                fmt::format("save '{}' already exists on target card", text::visible(name)));
        std::vector<std::size_t> old = find_links(target_frames, *existing);
        for (std::size_t k : old) replaced[k] = true;
        // Formatting comes before the copying, so replaced slots that the new save does not reuse
        // end up empty.
        format_slots(image, old);
    }

    // Slots held by any chain of the target as it was, the replaced save's
    // included; a link frame outside every chain is an orphan and usable.
    std::array<bool, kSlotCount> linked{};
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        if (!starts_save(target_frames[k].state)) continue;
        for (std::size_t s : find_links(target_frames, k)) linked[s] = true;
    }

    std::vector<std::size_t> free_list;
    for (std::size_t s = 0; s < kSlotCount; ++s) {
        FrameState state = target_frames[s].state;
        // The replaced test is needed because target_frames still shows the old states of the
        // slots just formatted. Link frames of a deleted save are in linked as well, so its blocks
        // are not taken.
        if (replaced[s] || state == FrameState::Free || (is_link_state(state) && !linked[s])) {
            free_list.push_back(s);
        }
    }
    // Checked after the replaced slots were counted in: a one-block save replaced on a full card
    // by a two-block one still fails, with 1 free. Only the local image has been formatted by
    // then.
    if (free_list.size() < n) {
        return fail(fmt::format("not enough free slots: '{}' needs {} block(s), target has {} free",
                                text::visible(name), n, free_list.size()));
    }

    // The blocks are read from source, not from image. When both cards are the same one, the
    // save's old slots are already formatted in image but intact in source.
    write_save(image, copy_save(source, chain), std::span(free_list).first(n), new_field);

    ImportResult out;
    out.image = std::move(image);
    out.report.name = std::string(name);
    // free_list was filled in ascending order, so the first n entries are the lowest usable slots
    // and also the chain order of the new save.
    out.report.slots.assign(free_list.begin(), free_list.begin() + static_cast<std::ptrdiff_t>(n));
    out.report.blocks = n;
    return out;
}

}  // namespace

std::string SaveCopy::name() const {
    // A copy of an empty chain has no first frame to decode, hence the empty name.
    return frames.size() < kFrameSize
               ? std::string()
               : decode_frame(ByteView(frames).first(kFrameSize)).save_name();
}

SaveCopy copy_save(ByteView card, std::span<const std::size_t> chain) {
    SaveCopy save;
    save.frames.reserve(chain.size() * kFrameSize);
    save.blocks.reserve(chain.size() * kBlockSize);
    // Follows the order of the chain, not of the card: for the chain 6, 1, 12, block 1 of the copy
    // comes from slot 6's successor, slot 1.
    for (const std::size_t s : chain) {
        const ByteView frame = card.subspan(frame_offset(s), kFrameSize);
        const ByteView block = card.subspan(block_offset(s), kBlockSize);
        save.frames.insert(save.frames.end(), frame.begin(), frame.end());
        save.blocks.insert(save.blocks.end(), block.begin(), block.end());
    }
    return save;
}

void write_save(std::span<std::uint8_t> image, const SaveCopy& save,
                std::span<const std::size_t> slots, std::optional<std::string_view> new_field) {
    const std::size_t n = save.block_count();
    // n is at most 16 here, so the size fits bytes 4..6 with room to spare.
    const std::size_t size = n * kBlockSize;
    for (std::size_t k = 0; k < n; ++k) {
        // slots must hold at least n entries, all different; neither is checked here, and a
        // repeated slot would overwrite an earlier block.
        const std::size_t d = slots[k];
        std::copy_n(save.blocks.begin() + static_cast<std::ptrdiff_t>(k * kBlockSize), kBlockSize,
                    image.begin() + static_cast<std::ptrdiff_t>(block_offset(d)));
        std::span<std::uint8_t> frame = image.subspan(frame_offset(d), kFrameSize);
        std::copy_n(save.frames.begin() + static_cast<std::ptrdiff_t>(k * kFrameSize), kFrameSize,
                    frame.begin());

        // Testing k == 0 first makes a one-block save First rather than Last; its link is still
        // the end mark, since k + 1 == n.
        const FrameState state =
            k == 0 ? FrameState::First : (k + 1 == n ? FrameState::Last : FrameState::Middle);
        frame[kStateOffset] = state_byte(state);
        if (k + 1 < n) {
            // Links are 0-based slot numbers below 15, so the low byte holds them and the high
            // byte is zero.
            frame[kLinkOffset] = static_cast<std::uint8_t>(slots[k + 1]);
            frame[kLinkHighOffset] = 0x00;
        } else {
            frame[kLinkOffset] = kNoLink;
            frame[kLinkHighOffset] = kNoLink;
        }
        // Only the first frame carries the size and the name to rewrite; later frames keep those
        // bytes as copied.
        if (k == 0) {
            // Byte 7, the size's top byte, keeps whatever the source carried.
            frame[kSizeOffset] = static_cast<std::uint8_t>(size & 0xFF);
            frame[kSizeOffset + 1] = static_cast<std::uint8_t>((size >> 8) & 0xFF);
            frame[kSizeOffset + 2] = static_cast<std::uint8_t>((size >> 16) & 0xFF);
            if (new_field) write_save_name(frame, *new_field);
        }
        // Must stay the last change to the frame, because the checksum covers the bytes written
        // above.
        seal_frame(frame);
    }
}

Result<ImportResult> import_save(ByteView target, ByteView source, std::string_view name) {
    return import_inner(target, source, name, false);
}

Result<ImportResult> import_save_overwrite(ByteView target, ByteView source,
                                           std::string_view name) {
    return import_inner(target, source, name, true);
}

Result<ImportResult> import_inner(ByteView target, ByteView source, std::string_view name,
                                  bool overwrite) {
    // The target is read first, so its error is the one reported when both cards are bad.
    Result<Frames> target_read = read_frames(target);
    if (!target_read) return std::unexpected(std::move(target_read.error()));
    Result<Frames> source_read = read_frames(source);
    if (!source_read) return std::unexpected(std::move(source_read.error()));

    std::optional<std::size_t> source_start = find_save(source_read->frames, name);
    if (!source_start)
        return fail(fmt::format("save '{}' not found in source card", text::visible(name)));
    return place(target, target_read->frames, source, source_read->frames, *source_start, name,
                 overwrite, std::nullopt);
}

Result<ImportResult> import_slot(ByteView target, ByteView source, std::size_t source_slot,
                                 bool overwrite, std::optional<std::string_view> new_name) {
    Result<Frames> target_read = read_frames(target);
    if (!target_read) return std::unexpected(std::move(target_read.error()));
    Result<Frames> source_read = read_frames(source);
    if (!source_read) return std::unexpected(std::move(source_read.error()));
    // The range test must come first, as it guards the index into frames. The message counts slots
    // from 1, so slot 0 is shown as 1.
    if (source_slot >= kSlotCount || !starts_save(source_read->frames[source_slot].state))
        return fail(fmt::format("no save starts at slot {}", source_slot + 1));
    // The clash with a target save is judged by what a card would read back, because find_save
    // compares names read the same way.
    const std::string name =
        new_name ? name_read_back(*new_name) : source_read->frames[source_slot].save_name();
    return place(target, target_read->frames, source, source_read->frames, source_slot, name,
                 overwrite, new_name);
}

Result<std::size_t> choose_source_save(ByteView source, std::optional<std::string_view> target,
                                       std::string_view shown_source) {
    Result<Frames> read = read_frames(source);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::vector<DirFrame>& frames = read->frames;
    if (target) {
        // A text that parses as a slot number is never tried as a name, even if a save has that
        // name.
        if (parse_slot_number(*target)) return find_target(frames, *target);
        std::optional<std::size_t> start = find_save(frames, *target);
        if (!start)
            return fail(fmt::format("save '{}' not found in source card", text::visible(*target)));
        return *start;
    }
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (starts_save(frames[k].state)) starts.push_back(k);
    }
    // Deleted saves are in starts too, so one live and one deleted save already force a choice.
    if (starts.size() == 1) return starts.front();
    if (starts.empty()) return fail(fmt::format("source '{}' holds no save", shown_source));
    std::string message = fmt::format(
        "source '{}' holds {} saves; choose one by its slot number or save name:", shown_source,
        starts.size());
    for (const std::size_t k : starts) {
        const std::string name = frames[k].save_name();
        // Shown from 1, as a slot number is typed, while starts holds indices from 0.
        message += fmt::format("\n  slot {}: {}{}", k + 1,
                               name.empty() ? "(no name)" : text::visible(name),
                               frames[k].state == FrameState::DeletedFirst ? " (deleted)" : "");
    }
    return fail(message);
}

}  // namespace quorvix::ps1
