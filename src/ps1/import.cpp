#include "ps1/import.h"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "text.h"

namespace quorvix::ps1 {

namespace {

// The lowest slot whose frame starts a save (deleted or not) named `name`.
std::optional<std::size_t> find_save(const std::vector<DirFrame>& frames, std::string_view name) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (starts_save(frames[i].state) && frames[i].save_name() == name) return i;
    }
    return std::nullopt;
}

}  // namespace

Result<ImportResult> import_save(ByteView target, ByteView source, std::string_view name) {
    return import_inner(target, source, name, false);
}

Result<ImportResult> import_save_overwrite(ByteView target, ByteView source,
                                           std::string_view name) {
    return import_inner(target, source, name, true);
}

Result<ImportResult> import_inner(ByteView target, ByteView source, std::string_view name,
                                  bool overwrite) {
    Result<Frames> target_read = read_frames(target);
    if (!target_read) return std::unexpected(std::move(target_read.error()));
    Result<Frames> source_read = read_frames(source);
    if (!source_read) return std::unexpected(std::move(source_read.error()));
    const std::vector<DirFrame>& target_frames = target_read->frames;
    const std::vector<DirFrame>& source_frames = source_read->frames;

    std::optional<std::size_t> source_start = find_save(source_frames, name);
    if (!source_start)
        return fail(fmt::format("save '{}' not found in source card", text::visible(name)));
    const std::vector<std::size_t> chain = find_links(source_frames, *source_start);
    const std::size_t n = chain.size();

    Bytes image(target.begin(), target.end());

    std::array<bool, kSlotCount> replaced{};
    if (std::optional<std::size_t> existing = find_save(target_frames, name)) {
        if (!overwrite)
            return fail(
                fmt::format("save '{}' already exists on target card", text::visible(name)));
        std::vector<std::size_t> old = find_links(target_frames, *existing);
        for (std::size_t k : old) replaced[k] = true;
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
        if (replaced[s] || state == FrameState::Free || (is_link_state(state) && !linked[s])) {
            free_list.push_back(s);
        }
    }
    if (free_list.size() < n) {
        return fail(fmt::format("not enough free slots: '{}' needs {} block(s), target has {} free",
                                text::visible(name), n, free_list.size()));
    }

    // n is at most 15 here, so the size fits bytes 4..6 with room to spare.
    const std::size_t size = n * kBlockSize;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t d = free_list[k];
        const std::size_t s = chain[k];
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(block_offset(s)), kBlockSize,
                    image.begin() + static_cast<std::ptrdiff_t>(block_offset(d)));
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(frame_offset(s)), kFrameSize,
                    image.begin() + static_cast<std::ptrdiff_t>(frame_offset(d)));
        std::span<std::uint8_t> frame(image.data() + frame_offset(d), kFrameSize);

        const FrameState state =
            k == 0 ? FrameState::First : (k + 1 == n ? FrameState::Last : FrameState::Middle);
        frame[kStateOffset] = state_byte(state);
        if (k + 1 < n) {
            frame[kLinkOffset] = static_cast<std::uint8_t>(free_list[k + 1]);
            frame[kLinkHighOffset] = 0x00;
        } else {
            frame[kLinkOffset] = kNoLink;
            frame[kLinkHighOffset] = kNoLink;
        }
        if (k == 0) {
            // Byte 7, the size's top byte, keeps whatever the source carried.
            frame[kSizeOffset] = static_cast<std::uint8_t>(size & 0xFF);
            frame[kSizeOffset + 1] = static_cast<std::uint8_t>((size >> 8) & 0xFF);
            frame[kSizeOffset + 2] = static_cast<std::uint8_t>((size >> 16) & 0xFF);
        }
        seal_frame(frame);
    }

    ImportResult out;
    out.image = std::move(image);
    out.report.name = std::string(name);
    out.report.slots.assign(free_list.begin(), free_list.begin() + static_cast<std::ptrdiff_t>(n));
    out.report.blocks = n;
    return out;
}

}  // namespace quorvix::ps1
