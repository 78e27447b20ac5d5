#include "ps1/formats/psx_card.h"

#include <array>
#include <cstdint>

namespace quorvix::ps1 {

namespace {

constexpr std::array<std::uint8_t, 3> kPsxCardMagic = {0x50, 0x53, 0x56};  // "PSV"

bool is_psx_card(ByteView content) {
    return is_wrapped(content, kPsxCardFileSize, kPsxCardMagic, kPsxCardHeaderSize);
}

Result<CardView> unwrap_psx_card(ByteView content) { return card_at(content, kPsxCardHeaderSize); }

}  // namespace

constinit const CardFileFormat kPsxCardFormat{
    .name = "psx-card",
    .title = "PSX card",
    .max_length = kPsxCardFileSize,
    .recognises = is_psx_card,
    .unwrap = unwrap_psx_card,
    .card_in_place = kPsxCardHeaderSize,
    .also_read = "a PSX card (.psx)",
};

}  // namespace quorvix::ps1
