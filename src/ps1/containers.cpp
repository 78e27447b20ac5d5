/*
 * Builds a freshly formatted card image and wraps raw cards in container files. The conversions
 * written here check the card's size first, then fill a new buffer and leave the input alone. All
 * writers share one signature and sit in one constant table, so a format is picked by name and
 * called through a function pointer.
 */
#include "ps1/containers.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "ps1/crypto.h"
#include "ps1/formats/gme.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kFreeFrames = 15;           // frames 1..15
constexpr std::size_t kBrokenListFirst = 16;      // frames 16..35
constexpr std::size_t kBrokenListFrames = 20;
constexpr std::size_t kWriteTestFrame = 63;
constexpr std::uint8_t kFreeState = 0xA0;
constexpr std::array<std::uint8_t, 10> kBrokenEntry = {0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                                                       0x00, 0x00, 0x00, 0xFF, 0xFF};

// The words after the magic are what the VGS writers put there; readers check
// only the magic and the length.
constexpr std::array<std::uint8_t, 20> kVgsHeaderStart = {0x56, 0x67, 0x73, 0x4D, 0x01, 0x00, 0x00,
                                                          0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                          0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

constexpr std::array<std::uint8_t, 8> kVmpHeaderStart = {0x00, 0x50, 0x4D, 0x56,
                                                         0x80, 0x00, 0x00, 0x00};

Result<void> check_card_size(ByteView card, std::string_view container) {
    if (card.size() == kCardSize) return {};
    return fail(fmt::format("a {} file holds a card of {} bytes, not {}", container, kCardSize,
                            card.size()));
}

// The card behind `header`, with room for the header's zero tail.
Bytes wrap(ByteView card, ByteView header_start, std::size_t header_size) {
    // The zero fill supplies the header bytes that header_start doesn't cover: VGS gives 20 of 64,
    // VMP 8 of 128. The card's size must be checked before this call, as a longer card would be
    // copied past the end of out.
    Bytes out(header_size + kCardSize, 0);
    std::ranges::copy(header_start, out.begin());
    std::ranges::copy(card, out.begin() + static_cast<std::ptrdiff_t>(header_size));
    return out;
}

Result<Bytes> as_raw(ByteView card) {
    if (auto ok = check_card_size(card, "raw"); !ok) return std::unexpected(std::move(ok.error()));
    return Bytes(card.begin(), card.end());
}

constexpr std::array kWriters{
    CardWriter{"raw", as_raw, "srm mcd mcr"}, CardWriter{"gme", to_gme, "gme"},
    CardWriter{"vgs", to_vgs, "vgs mem"},     CardWriter{"vmp", to_vmp, "vmp"},
    CardWriter{"mcx", mcx_encrypt, "mcx"},
};

}  // namespace

Bytes formatted_card() {
    Bytes card(kCardSize, 0);
    const auto frame = [&card](std::size_t index) {
        return std::span<std::uint8_t>(card).subspan(index * kFrameSize, kFrameSize);
    };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    // Sealed last, as the checksum covers the bytes before it: 0x4D ^ 0x43 is 0x0E.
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
        // The six 0xFF bytes cancel in pairs, so the checksum is 0x00.
        seal_frame(f);
    }
    // Copied after frame 0 is sealed, so the checksum comes along and the copy needs no sealing of
    // its own.
    std::ranges::copy(frame(0), frame(kWriteTestFrame).begin());
    return card;
}

Result<Bytes> to_vgs(ByteView card) {
    if (auto ok = check_card_size(card, "VGS"); !ok) return std::unexpected(std::move(ok.error()));
    return wrap(card, kVgsHeaderStart, kVgsHeaderSize);
}

Result<Bytes> to_vmp(ByteView card) {
    if (auto ok = check_card_size(card, "VMP"); !ok) return std::unexpected(std::move(ok.error()));
    Bytes out = wrap(card, kVmpHeaderStart, kVmpHeaderSize);
    // The seed goes in before the signature: put_signature is given just the buffer and the
    // layout, so it can find the seed only there.
    put_quorvix_seed(out, kVmpSignatureLayout);
    if (auto written = put_signature(out, kVmpSignatureLayout); !written) {
        return std::unexpected(std::move(written).error());
    }
    return out;
}

std::span<const CardWriter> card_writers() { return kWriters; }

const CardWriter* find_card_writer(std::string_view name) {
    // Matches the name exactly, case included, and doesn't look at extensions: "vgs" finds a row,
    // "mem" gives nullptr. The pointer leads into the constant table, so it stays valid and is not
    // the caller's to free.
    const auto* found = std::ranges::find(kWriters, name, &CardWriter::name);
    return found != kWriters.end() ? found : nullptr;
}

}  // namespace quorvix::ps1
