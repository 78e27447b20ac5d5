/*
 * Moves a save between a full card image, a standalone form and a card that holds it alone. The
 * standalone form is one directory frame plus the blocks joined in chain order, so the slots it
 * came from no longer matter and state, size and link are set anew. save_at and save_along take a
 * save out of a card, from_blocks builds one from file bytes, with_name supplies a name, and
 * one_save_card lays the result out from slot 1. Code that edits a frame seals it last, because
 * the checksum depends on the other bytes.
 */
#include "ps1/save_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "text.h"

namespace quorvix::ps1 {

namespace {

constexpr std::uint16_t kEndLink = 0xFFFF;

// The link a one-save card gives the frame of the save's block `i` of `n`.
std::uint16_t link_of(std::size_t i, std::size_t n) {
    // Links are 0-based slot indexes and the blocks lie in consecutive slots, so three blocks get
    // 1, 2 and 0xFFFF.
    return i + 1 < n ? static_cast<std::uint16_t>(i + 1) : kEndLink;
}

bool printable_ascii(std::string_view name) {
    // Bytes past ASCII fail whether char is signed (negative, below 0x20) or unsigned (above
    // 0x7E). An empty name passes here.
    return std::ranges::all_of(name, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace

std::size_t blocks_after(ByteView content, std::size_t header) {
    // The size test comes first so that the subtraction cannot wrap. With a 128-byte header, 8320
    // bytes give one block and 8321 give 0.
    if (content.size() <= header || (content.size() - header) % kBlockSize != 0) return 0;
    const std::size_t n = (content.size() - header) / kBlockSize;
    return n <= kMaxSaveBlocks ? n : 0;
}

bool has_title_magic(ByteView content, std::size_t at) {
    return content.size() >= at + 2 && ((content[at] == 'S' && content[at + 1] == 'C') ||
                                        (content[at] == 's' && content[at + 1] == 'c'));
}

void settle_first_frame(std::span<std::uint8_t> frame, std::size_t blocks) {
    // Overwriting the state is what makes a deleted save come out live.
    frame[kStateOffset] = state_byte(FrameState::First);
    write_u32le(frame, kSizeOffset, static_cast<std::uint32_t>(blocks * kBlockSize));
    write_u16le(frame, kLinkOffset, link_of(0, blocks));
    seal_frame(frame);
}

SingleSave from_blocks(ByteView blocks, ByteView name, bool named) {
    SingleSave save{Bytes(kFrameSize, 0), Bytes(blocks.begin(), blocks.end()), named};
    // Stops at the first NUL or after 20 bytes; the frame starts zeroed, so the rest of the field
    // is already padded.
    const auto end = std::ranges::find(name.first(std::min(name.size(), kSaveNameWidth)), 0);
    std::copy(name.begin(), end, save.frame.begin() + kSaveNameOffset);
    settle_first_frame(save.frame, save.block_count());
    return save;
}

Error not_a(std::string_view format) { return Error(fmt::format("not a {} save file", format)); }

bool valid_save_name(std::string_view name) {
    // all_of holds for an empty range, so this also rejects the empty name.
    const bool blank = std::ranges::all_of(name, [](char c) { return c == ' '; });
    return !blank && name.size() <= kSaveNameWidth && printable_ascii(name);
}

void write_save_name(std::span<std::uint8_t> frame, std::string_view name) {
    const auto field = frame.subspan(kSaveNameOffset, kSaveNameWidth);
    // Clears the tail of a longer old name. The copy has no length check of its own, so callers
    // must pass at most 20 bytes.
    std::ranges::fill(field, 0);
    std::ranges::copy(name, field.begin());
    seal_frame(frame);
}

std::string name_read_back(std::string_view name) {
    // Goes through a scratch frame so that the trimming is decode_frame's own and cannot drift
    // from it.
    Bytes frame(kFrameSize, 0);
    write_save_name(frame, name);
    return decode_frame(frame).save_name();
}

Result<SingleSave> with_name(SingleSave save, std::string_view name) {
    if (!valid_save_name(name)) return std::unexpected(bad_save_name(name));
    write_save_name(save.frame, name);
    save.named = true;
    return save;
}

Error bad_save_name(std::string_view name) {
    return Error(
        fmt::format("save name '{}' must be 1 to 20 printable ASCII characters, not only spaces",
                    text::visible(name)));
}

bool has_name(const SingleSave& save) { return !decode_frame(save.frame).save_name().empty(); }

Bytes one_save_card(const SingleSave& save) {
    Bytes card = formatted_card();
    const std::size_t n = save.block_count();
    for (std::size_t i = 0; i < n; ++i) {
        const auto frame = std::span(card).subspan(frame_offset(i), kFrameSize);
        if (i == 0) {
            std::ranges::copy(save.frame, frame.begin());
        } else {
            // Later frames carry only state, link and checksum; the name and size stand in the
            // first frame alone.
            std::ranges::fill(frame, 0);
            frame[kStateOffset] = state_byte(i + 1 == n ? FrameState::Last : FrameState::Middle);
        }
        write_u16le(frame, kLinkOffset, link_of(i, n));
        seal_frame(frame);
        std::copy_n(save.blocks.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize), kBlockSize,
                    card.begin() + static_cast<std::ptrdiff_t>(block_offset(i)));
    }
    return card;
}

namespace {

// The save starting at `slot_index`, its blocks those of `chain` in order.
template <class Slot>
Result<SingleSave> gather_save(ByteView card, std::size_t slot_index, std::span<const Slot> chain) {
    // A chain that loops shows up as one longer than a card has slots, and is refused before any
    // block is copied.
    if (chain.size() > kMaxSaveBlocks) {
        return fail(
            fmt::format("the save in slot {} has a chain that does not end within {} blocks",
                        slot_index + 1, kMaxSaveBlocks));
    }
    SingleSave save{
        Bytes(card.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot_index)),
              card.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot_index) + kFrameSize)),
        {},
        true};
    save.blocks.reserve(chain.size() * kBlockSize);
    for (const std::size_t index : chain) {
        // Each index must be a valid 0-based slot; it is not checked here.
        const ByteView block = card.subspan(block_offset(index), kBlockSize);
        save.blocks.insert(save.blocks.end(), block.begin(), block.end());
    }
    // Needs the blocks in place, since the size comes from their count and not from the card's old
    // frame.
    settle_first_frame(save.frame, save.block_count());
    return save;
}

}  // namespace

Result<SingleSave> save_at(ByteView card, std::size_t slot_index) {
    Result<Frames> frames = read_frames(card);
    if (!frames) return std::unexpected(std::move(frames).error());
    // The range test must precede the lookup. Messages count slots from 1, hence the + 1.
    if (slot_index >= kSlotCount || !starts_save(frames->frames[slot_index].state)) {
        return fail(fmt::format("slot {} does not start a save", slot_index + 1));
    }
    const std::vector<std::size_t> chain = find_links(frames->frames, slot_index);
    return gather_save(card, slot_index, std::span<const std::size_t>(chain));
}

Result<SingleSave> save_along(ByteView card, std::size_t slot_index,
                              std::span<const std::uint8_t> chain) {
    // Neither the card nor the slot is checked on this path, so the caller must have parsed the
    // card and taken both slot and chain from it.
    return gather_save(card, slot_index, chain);
}

std::string stored_name(ByteView frame) {
    const ByteView field = frame.subspan(kSaveNameOffset, kSaveNameWidth);
    // Without a NUL all 20 bytes are the name. Nothing is trimmed, unlike DirFrame::save_name.
    const auto end = std::ranges::find(field, 0);
    return {field.begin(), end};
}

std::string safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return "_";
    std::string out;
    for (const char c : name) {
        // As unsigned, bytes past ASCII compare above 0x7F instead of negative.
        const auto u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u >= 0x7F || std::string_view(R"(/\<>:"|?*)").contains(c);
        out += unsafe ? '_' : c;
    }
    // Runs before the device check, so "AUX." is already "AUX_" by then. Counting one past the
    // index keeps it from wrapping at zero.
    for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
        out[i - 1] = '_';
    }

    // CON, PRN, AUX, NUL, COM1..9 and LPT1..9 name devices on Windows whatever
    // follows them after a dot, in any case.
    std::string base = out.substr(0, out.find('.'));
    // The upper-case copy serves only the comparison; the result keeps its own case.
    std::ranges::transform(base, base.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    const bool numbered = base.size() == 4 &&
                          (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
                          base[3] <= '9';
    if (numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
        // The underscore goes before the first dot, because an extension does not stop a device
        // name from matching: "con.txt" becomes "con_.txt".
        return out.substr(0, base.size()) + '_' + out.substr(base.size());
    }
    return out;
}

}  // namespace quorvix::ps1
