#include "ps1/formats/vgs.h"

#include <array>
#include <cstdint>

namespace quorvix::ps1 {

namespace {

constexpr std::array<std::uint8_t, 4> kVgsMagic = {0x56, 0x67, 0x73, 0x4D};  // "VgsM"

// The words after the magic are what the VGS writers put there; readers check
// only the magic and the length.
constexpr std::array<std::uint8_t, 20> kVgsHeaderStart = {0x56, 0x67, 0x73, 0x4D, 0x01, 0x00, 0x00,
                                                          0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                          0x00, 0x00, 0x00, 0x02, 0x00, 0x00};

bool is_vgs(ByteView content) {
    return is_wrapped(content, kVgsFileSize, kVgsMagic, kVgsHeaderSize);
}

Result<CardView> unwrap_vgs(ByteView content) { return card_at(content, kVgsHeaderSize); }

Result<Bytes> rewrap_vgs(ByteView file, ByteView card) {
    return card_behind(file, card, kVgsHeaderSize, kVgsFormat.name);
}

}  // namespace

Result<Bytes> to_vgs(ByteView card) {
    if (auto ok = check_card_size(card, "VGS"); !ok) return std::unexpected(std::move(ok.error()));
    return wrap(card, kVgsHeaderStart, kVgsHeaderSize);
}

constinit const CardFileFormat kVgsFormat{
    .name = "vgs",
    .title = "VGS",
    .max_length = kVgsFileSize,
    .recognises = is_vgs,
    .unwrap = unwrap_vgs,
    .card_in_place = kVgsHeaderSize,
    .also_read = "a VGS card (.mem/.vgs)",
    .written_as = "vgs",
    .extensions = "vgs mem",
    .write_card = to_vgs,
    .rewrap = rewrap_vgs,
};

}  // namespace quorvix::ps1
