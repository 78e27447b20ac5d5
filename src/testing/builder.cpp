/*
 * Builds card images in memory, byte by byte, from short descriptions of saves. Work starts from a
 * blank card whose frames carry valid checksums; write_save lays each save over it and set_frame
 * closes each frame by renewing its checksum. A frame changed by hand afterwards needs
 * fix_checksum again. The wrapping functions put a header before a finished card and leave the
 * card given to them unchanged.
 */
#include "testing/builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ps1/formats/gme.h"

namespace quorvix::ps1 {

namespace {

// Longer text is cut at `width`; shorter text gets no padding, so the rest of the field keeps what
// it held. write_save clears the frame first for this reason.
void put_text(Bytes& card, std::size_t offset, const std::string& text, std::size_t width) {
    std::size_t n = std::min(text.size(), width);
    std::memcpy(card.data() + offset, text.data(), n);
}

// The state of block `k` of a save of `n` blocks.
FrameState chain_state(std::size_t k, std::size_t n, bool deleted) {
    // Tested before the last block, so a save of one block (k = 0, n = 1) is First, not Last.
    if (k == 0) return deleted ? FrameState::DeletedFirst : FrameState::First;
    if (k + 1 == n) return deleted ? FrameState::DeletedLast : FrameState::Last;
    return deleted ? FrameState::DeletedMiddle : FrameState::Middle;
}

}  // namespace

void fix_checksum(Bytes& card, std::size_t index) {
    const std::size_t base = frame_offset(index);
    card[base + kChecksumOffset] = frame_checksum(ByteView(card).subspan(base, kFrameSize));
}

void set_frame(Bytes& card, std::size_t index, std::uint8_t state, std::uint8_t next) {
    std::size_t base = frame_offset(index);
    card[base + kStateOffset] = state;
    card[base + kLinkOffset] = next;
    // The end of a chain has kNoLink in both link bytes; otherwise the slot number fits the low
    // byte and the high one is 0.
    card[base + kLinkHighOffset] = next == kNoLink ? kNoLink : 0x00;
    fix_checksum(card, index);
}

Bytes blank_card() {
    Bytes card(kCardSize, 0);
    std::copy_n(kSignature, 2, card.begin());
    card[kChecksumOffset] = frame_checksum(ByteView(card).first(kFrameSize));
    for (std::size_t i = 0; i < kSlotCount; ++i)
        set_frame(card, i, state_byte(FrameState::Free), kNoLink);
    return card;
}

SaveSpec save_in(std::vector<std::size_t> slots, std::string identifier) {
    SaveSpec save;
    save.slots = std::move(slots);
    save.identifier = std::move(identifier);
    return save;
}

Bytes card_with(std::initializer_list<SaveSpec> saves) {
    Bytes card = blank_card();
    for (const SaveSpec& save : saves) write_save(card, save);
    return card;
}

SaveSpec named_save(std::string identifier, std::vector<std::size_t> slots, bool deleted) {
    SaveSpec save;
    save.identifier = std::move(identifier);
    save.slots = std::move(slots);
    save.deleted = deleted;
    const std::size_t first = save.slots.empty() ? 0 : save.slots.front();
    // Only the identifier's length counts: "SAVE0001" in slot 3 gives 32 + 8 * 7 + 3 = 91, or
    // 0x5B. Larger sums wrap to a byte.
    save.fill = static_cast<std::uint8_t>(0x20 + save.identifier.size() * 7 + first);
    return save;
}

// An empty slot list writes nothing. What the listed slots held is overwritten, but an older
// save's frames in other slots stay, which damaged_files uses to leave a stray tail.
void write_save(Bytes& card, const SaveSpec& save) {
    std::size_t n = save.slots.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t slot = save.slots[k];
        std::size_t base = frame_offset(slot);
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(base), kFrameSize, 0);
        if (k == 0) {
            // Only the first frame holds the size, low byte first: three blocks are 24576 =
            // 0x6000, stored as 00 60 00 00.
            std::uint32_t size = static_cast<std::uint32_t>(n * kBlockSize);
            for (std::size_t b = 0; b < 4; ++b) {
                card[base + kSizeOffset + b] = static_cast<std::uint8_t>(size >> (8 * b));
            }
        }
        put_text(card, base + kRegionOffset, save.region, kRegionWidth);
        put_text(card, base + kProductOffset, save.product_code, kProductWidth);
        put_text(card, base + kIdentifierOffset, save.identifier, kIdentifierWidth);
        std::uint8_t next = k + 1 < n ? static_cast<std::uint8_t>(save.slots[k + 1]) : kNoLink;
        // Last of the frame's writes, because the checksum it renews covers the size and the name
        // fields.
        set_frame(card, slot, state_byte(chain_state(k, n, save.deleted)), next);

        std::size_t data = block_offset(slot);
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            // The pattern restarts after 251 bytes, not 256, so neighbouring stretches of 128 or
            // 256 bytes differ; block k starts k higher than the first.
            card[data + i] = static_cast<std::uint8_t>(save.fill + k + (i % 251));
        }
        if (k == 0) {
            // Block header: "SC", icon flag, block count; then the title field.
            card[data + 0] = 'S';
            card[data + 1] = 'C';
            card[data + 2] = 0x11;
            card[data + 3] = static_cast<std::uint8_t>(n);
            Bytes title = save.title;
            title.resize(kTitleSize, 0);
            std::copy(title.begin(), title.end(),
                      card.begin() + static_cast<std::ptrdiff_t>(data + kTitleOffset));
        }
    }
}

Bytes make_gme(const Bytes& raw, bool with_magic) {
    Bytes out(kGmeHeaderSize + raw.size(), 0);
    if (with_magic) std::memcpy(out.data(), kGmeMagic, kGmeMagicSize);
    std::copy(raw.begin(), raw.end(), out.begin() + kGmeHeaderSize);
    // Must follow the copy of the card, as the directory it repeats in the header comes from `out`
    // itself.
    if (with_magic) write_gme_copies(out);
    return out;
}

Bytes make_psx_card(const Bytes& raw) {
    constexpr std::size_t kHeaderSize = 256;
    Bytes out(kHeaderSize + raw.size(), 0);
    std::memcpy(out.data(), "PSV", 3);
    std::copy(raw.begin(), raw.end(), out.begin() + kHeaderSize);
    return out;
}

Bytes sample_raw() {
    Bytes raw = blank_card();
    SaveSpec save;
    save.slots = {0, 3};
    write_save(raw, save);
    raw.back() = 0x5E;
    return raw;
}

Bytes resized(Bytes bytes, std::size_t length) {
    bytes.resize(length, 0);
    return bytes;
}

Bytes title_bytes(const std::string& encoded) {
    Bytes out(encoded.begin(), encoded.end());
    out.resize(kTitleSize, 0);
    return out;
}

Bytes copy_of(ByteView bytes) { return {bytes.begin(), bytes.end()}; }

std::string hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

Bytes check_value_save_block() {
    Bytes block(kBlockSize, 0);
    constexpr std::uint8_t kHead[] = {'S',  'C',  0x11, 0x01, 0x82, 0x73,
                                      0x82, 0x64, 0x82, 0x72, 0x82, 0x73};
    std::ranges::copy(kHead, block.begin());
    for (std::size_t i = 1; i < 16; ++i) {
        // For i = 1 this is 2 | 29 << 10 | 0x8000 = 0xF402, stored low byte first as 02 F4 at
        // 0x62.
        const std::size_t colour = (2 * i) | ((31 - 2 * i) << 10) | 0x8000;
        block[0x60 + 2 * i] = static_cast<std::uint8_t>(colour);
        block[0x60 + 2 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
    }
    for (std::size_t r = 0; r < 16; ++r) {
        for (std::size_t k = 0; k < 8; ++k) {
            // Two 4-bit pixels a byte, the left one in the low half. The colour is row plus column
            // modulo 16, so row 1, byte 7 holds 15 and 0: 0x0F.
            block[0x80 + 8 * r + k] =
                static_cast<std::uint8_t>(((r + 2 * k) & 15) | (((r + 2 * k + 1) & 15) << 4));
        }
    }
    return block;
}

}  // namespace quorvix::ps1
