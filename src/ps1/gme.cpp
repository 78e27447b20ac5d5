#include "ps1/gme.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kGmeFixedOffset = 0x10;
constexpr std::array<std::uint8_t, 5> kGmeFixedBytes = {0x00, 0x00, 0x01, 0x00, 0x01};
constexpr std::size_t kGmeStatesOffset = 0x15;  // byte 0 of frames 0..15
constexpr std::size_t kGmeLinksOffset = 0x25;   // byte 8 of frames 0..15
constexpr std::size_t kGmeCopiedFrames = 16;
constexpr std::size_t kGmeLinkByte = 8;

}  // namespace

bool is_gme(ByteView content) {
    return content.size() == kGmeFileSize && has_signature(content.subspan(kGmeHeaderSize));
}

bool gme_has_magic(ByteView content) {
    const std::string_view magic(kGmeMagic, kGmeMagicSize);
    return content.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), content.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length) {
    if (content.size() != kGmeFileSize) {
        return fail(fmt::format("not a DexDrive .gme file: expected {} bytes, found {}",
                                kGmeFileSize, file_length));
    }
    if (!has_signature(content.subspan(kGmeHeaderSize))) {
        return fail("not a DexDrive .gme file: missing MC signature at raw offset");
    }
    ParsedGme out;
    if (!gme_has_magic(content)) out.warnings.emplace_back(kGmeMissingMagic);
    ByteView raw = content.subspan(kGmeHeaderSize);
    out.card.raw.assign(raw.begin(), raw.end());
    return out;
}

Result<Bytes> to_gme(ByteView card) {
    if (card.size() != kCardSize) {
        return fail(fmt::format("a DexDrive file holds a card of {} bytes, not {}", kCardSize,
                                card.size()));
    }
    Bytes out(kGmeFileSize, 0);
    std::copy_n(kGmeMagic, kGmeMagicSize, out.begin());
    std::ranges::copy(kGmeFixedBytes, out.begin() + kGmeFixedOffset);
    for (std::size_t i = 0; i < kGmeCopiedFrames; ++i) {
        out[kGmeStatesOffset + i] = card[i * kFrameSize];
        out[kGmeLinksOffset + i] = card[(i * kFrameSize) + kGmeLinkByte];
    }
    std::ranges::copy(card, out.begin() + kGmeHeaderSize);
    return out;
}

}  // namespace quorvix::ps1
