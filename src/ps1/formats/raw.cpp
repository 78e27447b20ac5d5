#include "ps1/formats/raw.h"

namespace quorvix::ps1 {

namespace {

bool is_raw(ByteView content) { return content.size() == kCardSize && has_signature(content); }

Result<CardView> unwrap_raw(ByteView content) { return card_at(content, 0); }

Result<Bytes> as_raw(ByteView card) {
    if (auto ok = check_card_size(card, "raw"); !ok) return std::unexpected(std::move(ok.error()));
    return Bytes(card.begin(), card.end());
}

Result<Bytes> rewrap_raw(ByteView /*file*/, ByteView card) {
    return Bytes(card.begin(), card.end());
}

}  // namespace

constinit const CardFileFormat kRawFormat{
    .name = "raw",
    .title = "raw",
    .max_length = kCardSize,
    .recognises = is_raw,
    .unwrap = unwrap_raw,
    .card_in_place = 0,
    .in_short = "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)",
    .in_full = "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)",
    .written_as = "raw",
    .extensions = "srm mcd mcr",
    .write_card = as_raw,
    .rewrap = rewrap_raw,
};

}  // namespace quorvix::ps1
