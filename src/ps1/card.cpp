#include "ps1/card.h"

#include <algorithm>

#include <fmt/format.h>

namespace quorvix::ps1 {

FrameState decode_state(std::uint8_t byte) {
    switch (const auto state = static_cast<FrameState>(byte)) {
        case FrameState::Free:
        case FrameState::First:
        case FrameState::Middle:
        case FrameState::Last:
        case FrameState::DeletedFirst:
        case FrameState::DeletedMiddle:
        case FrameState::DeletedLast:
            return state;
        default:
            return FrameState::Other;
    }
}

std::uint8_t frame_checksum(ByteView frame) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < kChecksumOffset; ++i) x ^= frame[i];
    return x;
}

bool starts_save(FrameState state) {
    return state == FrameState::First || state == FrameState::DeletedFirst;
}

bool is_link_state(FrameState state) {
    return state == FrameState::Middle || state == FrameState::Last ||
           state == FrameState::DeletedMiddle || state == FrameState::DeletedLast;
}

bool has_signature(ByteView image) {
    return image.size() >= 2 && image[0] == kSignature[0] && image[1] == kSignature[1];
}

void seal_frame(std::span<std::uint8_t> frame) { frame[kChecksumOffset] = frame_checksum(frame); }

namespace {

constexpr std::size_t kFreeFrames = 15;           // frames 1..15
constexpr std::size_t kBrokenListFirst = 16;      // frames 16..35
constexpr std::size_t kBrokenListFrames = 20;
constexpr std::size_t kWriteTestFrame = 63;
constexpr std::uint8_t kFreeState = 0xA0;
constexpr std::array<std::uint8_t, 10> kBrokenEntry = {0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                                       0x00, 0x00, 0x00, 0xFF, 0xFF};

}  // namespace

Bytes formatted_card() {
    Bytes card(kCardSize, 0);
    const auto frame = [&card](std::size_t index) {
        return std::span<std::uint8_t>(card).subspan(index * kFrameSize, kFrameSize);
    };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal_frame(frame(0));
    for (std::size_t i = 1; i <= kFreeFrames; ++i) {
        const auto f = frame(i);
        f[0] = kFreeState;
        f[8] = 0xFF;
        f[9] = 0xFF;
        seal_frame(f);
    }
    for (std::size_t i = kBrokenListFirst; i < kBrokenListFirst + kBrokenListFrames; ++i) {
        const auto f = frame(i);
        std::ranges::copy(kBrokenEntry, f.begin());
        seal_frame(f);
    }
    std::ranges::copy(frame(0), frame(kWriteTestFrame).begin());
    return card;
}

std::uint32_t read_u32le(ByteView bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void write_u32le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t b = 0; b < 4; ++b) {
        bytes[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
}

void write_u16le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::string DirFrame::save_name() const {
    std::string name;
    // Written in place at once: every save's name is made, for every card.
    const std::size_t length = region.size() + product_code.size() + identifier.size();
    name.resize_and_overwrite(length, [this, length](char* to, std::size_t /*capacity*/) {
        for (const std::string* field : {&region, &product_code, &identifier}) {
            to = std::copy_n(field->data(), field->size(), to);
        }
        return length;
    });
    return name;
}

namespace {

// decode_ascii into `out`, which is empty: the text is assigned at once,
// without a string of its own made and moved in.
void assign_ascii(std::string& out, ByteView field, std::size_t width) {
    // Bytes outside 0x20..0x7E show as spaces, so the text runs from the
    // first to the last printable byte that is not a space, up to the first
    // zero.
    const auto printable = [](std::uint8_t b) { return b > 0x20 && b <= 0x7E; };
    const std::size_t n = std::min(width, field.size());
    std::size_t last = 0;
    while (last < n && field[last] != 0) ++last;
    std::size_t first = 0;
    while (first < last && !printable(field[first])) ++first;
    while (last > first && !printable(field[last - 1])) --last;
    if (first == last) return;  // the common empty field of a free frame
    // Copied byte by byte, the others made spaces on the way: a field is
    // short, and fits the string's own room.
    out.resize_and_overwrite(last - first, [&](char* to, std::size_t /*capacity*/) {
        for (std::size_t i = first; i < last; ++i) {
            const std::uint8_t b = field[i];
            *to++ = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : ' ';
        }
        return last - first;
    });
}

void decode_frame_into(ByteView frame, DirFrame& f) {
    f.state = decode_state(frame[kStateOffset]);
    assign_ascii(f.region, frame.subspan(kRegionOffset, kRegionWidth), kRegionWidth);
    assign_ascii(f.product_code, frame.subspan(kProductOffset, kProductWidth), kProductWidth);
    assign_ascii(f.identifier, frame.subspan(kIdentifierOffset, kIdentifierWidth),
                 kIdentifierWidth);
    f.next = frame[kLinkOffset];
}

}  // namespace

std::string decode_ascii(ByteView field, std::size_t width) {
    std::string out;
    assign_ascii(out, field, width);
    return out;
}

DirFrame decode_frame(ByteView frame) {
    DirFrame f;
    decode_frame_into(frame, f);
    return f;
}

Error wrong_card_size(std::uint64_t length) {
    return Error(
        fmt::format("not a raw PS1 card image: expected {} bytes, found {}", kCardSize, length));
}

Frames decode_frames(ByteView image) {
    Frames out;
    out.frames.reserve(kSlotCount);
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        ByteView frame = image.subspan(frame_offset(i), kFrameSize);
        if (frame_checksum(frame) != frame[kChecksumOffset]) {
            out.warnings.push_back(fmt::format("slot {}: directory checksum mismatch", i + 1));
        }
        decode_frame_into(frame, out.frames.emplace_back());
    }
    return out;
}

Result<Frames> read_frames(ByteView image) {
    if (image.size() != kCardSize) return std::unexpected(wrong_card_size(image.size()));
    if (!has_signature(image)) {
        return fail("not a raw PS1 card image: missing MC signature");
    }
    return decode_frames(image);
}

namespace {

// Calls `visit` with each index of the save's chain from `start` on, in
// order, as find_links lists them.
template <class Visit>
void walk_links(const std::vector<DirFrame>& frames, std::size_t start, Visit visit) {
    visit(start);
    std::size_t length = 1;
    std::size_t cur = start;
    while (cur < frames.size()) {
        // Only the low byte of the link counts; byte 9 is never looked at.
        std::size_t n = frames[cur].next;
        if (n >= frames.size()) break;  // 0xFF ends the chain, and so does anything past slot 15
        FrameState state = frames[n].state;
        if (state == FrameState::Middle || state == FrameState::DeletedMiddle) {
            visit(n);
            // A cycle of middle frames would loop for ever; 16 entries (one
            // more than there are slots) can only come from one.
            if (++length == kMaxChain) break;
            cur = n;
        } else if (state == FrameState::Last || state == FrameState::DeletedLast) {
            visit(n);
            break;
        } else {
            break;
        }
    }
}

}  // namespace

Chain read_chain(const std::vector<DirFrame>& frames, std::size_t start) {
    Chain chain;
    walk_links(frames, start, [&chain](std::size_t index) {
        chain.slots[chain.length++] = static_cast<std::uint8_t>(index);
    });
    return chain;
}

std::vector<std::size_t> find_links(const std::vector<DirFrame>& frames, std::size_t start) {
    std::vector<std::size_t> chain;
    walk_links(frames, start, [&chain](std::size_t index) { chain.push_back(index); });
    return chain;
}

void format_slots(std::span<std::uint8_t> image, std::span<const std::size_t> indices) {
    for (std::size_t i : indices) {
        // Indices past the last slot, or an image too short to hold the
        // block, would write outside the buffer; they are skipped.
        if (i >= kSlotCount || block_offset(i) + kBlockSize > image.size()) continue;
        std::span<std::uint8_t> frame = image.subspan(frame_offset(i), kFrameSize);
        std::ranges::fill(frame, std::uint8_t{0});
        frame[kStateOffset] = state_byte(FrameState::Free);
        frame[kLinkOffset] = kNoLink;
        frame[kLinkHighOffset] = kNoLink;
        seal_frame(frame);
        std::ranges::fill(image.subspan(block_offset(i), kBlockSize), std::uint8_t{0});
    }
}

}  // namespace quorvix::ps1
