#include "ps1/formats/raw.h"

namespace quorvix::ps1 {

bool is_raw(ByteView content) { return content.size() == kCardSize && has_signature(content); }

Result<CardView> unwrap_raw(ByteView content) { return card_at(content, 0); }

Result<Bytes> as_raw(ByteView card) {
    if (auto ok = check_card_size(card, "raw"); !ok) return std::unexpected(std::move(ok.error()));
    return Bytes(card.begin(), card.end());
}

}  // namespace quorvix::ps1
