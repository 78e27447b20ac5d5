#pragma once

// Shared by the fuzz targets and the seed-corpus generator.
//
// A whole card is 131072 bytes, but everything the card code looks at lives
// in block 0 (header and directory frames) and in the first 68 bytes of each
// data block (block header and title). The fuzzers therefore take a card in
// compact form, which mutates far faster than a full image:
//
//   0 .. 2047                     block 0 up to the end of directory frame 15
//   2048 + 68 * i .. + 68         the first 68 bytes of data block i + 1
//
// A shorter input leaves the rest zero; an input of exactly 131072 bytes is
// taken as a whole image. The remaining data bytes get a pattern that differs
// per block, so that a copy or a stray write shows.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "ps1/card.h"

namespace quorvix::fuzz {

inline constexpr std::size_t kDirectoryBytes = ps1::frame_offset(ps1::kSlotCount);  // 2048
inline constexpr std::size_t kBlockHeadBytes = ps1::kTitleOffset + ps1::kTitleSize;  // 68
inline constexpr std::size_t kCompactCardSize =
    kDirectoryBytes + ps1::kSlotCount * kBlockHeadBytes;  // 3068

// An invariant the fuzzer checks; a violation aborts, which libFuzzer reports
// as a crash and saves the input.
#define QUORVIX_FUZZ_CHECK(cond)                                                          \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (false)

// The pattern of the data bytes the compact form does not cover.
inline std::uint8_t filler(std::size_t offset) {
    return static_cast<std::uint8_t>((offset / ps1::kBlockSize) * 37 + offset * 13 + 1);
}

// The full image for a compact card. With `force_signature` the header always
// reads "MC", so that the fuzzer spends its time past the signature test.
inline Bytes expand_card(ByteView data, bool force_signature = true) {
    if (data.size() == ps1::kCardSize) return Bytes(data.begin(), data.end());
    static const Bytes kPattern = [] {
        Bytes card(ps1::kCardSize, 0);
        for (std::size_t i = ps1::kBlockSize; i < card.size(); ++i) card[i] = filler(i);
        return card;
    }();
    Bytes card = kPattern;
    std::size_t n = std::min(data.size(), kDirectoryBytes);
    std::copy_n(data.begin(), n, card.begin());
    for (std::size_t slot = 0; slot < ps1::kSlotCount; ++slot) {
        const std::size_t from = kDirectoryBytes + slot * kBlockHeadBytes;
        if (from >= data.size()) break;
        n = std::min(kBlockHeadBytes, data.size() - from);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), n,
                    card.begin() + static_cast<std::ptrdiff_t>(ps1::block_offset(slot)));
    }
    if (force_signature) {
        card[0] = 'M';
        card[1] = 'C';
    }
    return card;
}

using SlotSet = std::array<bool, ps1::kSlotCount>;

// True when two images of a card agree everywhere outside the directory
// frames and data blocks of the slots in `changed`.
inline bool same_outside(ByteView before, ByteView after, const SlotSet& changed) {
    if (before.size() != ps1::kCardSize || after.size() != ps1::kCardSize) return false;
    const auto same = [&](std::size_t offset, std::size_t length) {
        return std::equal(before.begin() + static_cast<std::ptrdiff_t>(offset),
                          before.begin() + static_cast<std::ptrdiff_t>(offset + length),
                          after.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    if (!same(0, ps1::kFrameSize)) return false;  // header frame
    if (!same(kDirectoryBytes, ps1::kBlockSize - kDirectoryBytes)) return false;
    for (std::size_t slot = 0; slot < ps1::kSlotCount; ++slot) {
        if (changed[slot]) continue;
        if (!same(ps1::frame_offset(slot), ps1::kFrameSize)) return false;
        if (!same(ps1::block_offset(slot), ps1::kBlockSize)) return false;
    }
    return true;
}

// True when slot `slot` holds exactly what format_slots leaves: a free frame
// (0xA0, links 0xFF 0xFF, checksum 0xA0, zeros elsewhere) and a zero block.
inline bool is_formatted(ByteView image, std::size_t slot) {
    const ByteView frame = image.subspan(ps1::frame_offset(slot), ps1::kFrameSize);
    for (std::size_t i = 0; i < ps1::kFrameSize; ++i) {
        std::uint8_t want = 0;
        if (i == ps1::kStateOffset || i == ps1::kChecksumOffset) want = 0xA0;
        if (i == ps1::kLinkOffset || i == ps1::kLinkHighOffset) want = 0xFF;
        if (frame[i] != want) return false;
    }
    const ByteView block = image.subspan(ps1::block_offset(slot), ps1::kBlockSize);
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

// The compact form of a full image (the inverse of expand_card on the bytes
// it covers).
inline Bytes compact_card(ByteView card) {
    Bytes out(card.begin(), card.begin() + static_cast<std::ptrdiff_t>(kDirectoryBytes));
    for (std::size_t slot = 0; slot < ps1::kSlotCount; ++slot) {
        const auto from = card.begin() + static_cast<std::ptrdiff_t>(ps1::block_offset(slot));
        out.insert(out.end(), from, from + static_cast<std::ptrdiff_t>(kBlockHeadBytes));
    }
    return out;
}

// Takes bytes off the front of a fuzz input; past the end it yields zeros.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        const std::uint8_t b = rest_.front();
        rest_ = rest_.subspan(1);
        return b;
    }

    // Up to `n` bytes as text.
    std::string_view text(std::size_t n) {
        n = std::min(n, rest_.size());
        std::string_view s(reinterpret_cast<const char*>(rest_.data()), n);
        rest_ = rest_.subspan(n);
        return s;
    }

    ByteView take(std::size_t n) {
        n = std::min(n, rest_.size());
        ByteView s = rest_.first(n);
        rest_ = rest_.subspan(n);
        return s;
    }

    [[nodiscard]] ByteView rest() const { return rest_; }

  private:
    ByteView rest_;
};

}  // namespace quorvix::fuzz
