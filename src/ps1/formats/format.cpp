/*
 * Helpers for containers that keep a raw card behind a header: they recognise such a file, view
 * its card in place, build a file around a card, or put another card into an existing one.
 */
#include "ps1/formats/format.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvix::ps1 {

CardView::CardView(ByteView card_in_content, std::vector<std::string> found)
    : in_place(card_in_content), warnings(std::move(found)) {}

CardView::CardView(Bytes made, std::vector<std::string> found, std::optional<SingleSave> single)
    : owned(std::move(made)), warnings(std::move(found)), save(std::move(single)) {}

bool is_wrapped(ByteView content, std::size_t length, ByteView magic, std::size_t header) {
    // The length is compared first, so `first` and `subspan` run only on content of the expected
    // length, which must itself cover the magic and the header.
    return content.size() == length && std::ranges::equal(content.first(magic.size()), magic) &&
           has_signature(content.subspan(header));
}

CardView card_at(ByteView content, std::size_t header) {
    // Makes no length check: the content must already be known to reach header + kCardSize.
    return CardView(content.subspan(header, kCardSize), {});
}

Result<void> check_card_size(ByteView card, std::string_view container) {
    if (card.size() == kCardSize) return {};
    return fail(fmt::format("a {} file holds a card of {} bytes, not {}", container, kCardSize,
                            card.size()));
}

Bytes wrap(ByteView card, ByteView header_start, std::size_t header_size) {
    Bytes out(header_size + kCardSize, 0);
    std::ranges::copy(header_start, out.begin());
    std::ranges::copy(card, out.begin() + static_cast<std::ptrdiff_t>(header_size));
    return out;
}

Result<Bytes> card_behind(ByteView file, ByteView card, std::size_t header, std::string_view name) {
    if (file.size() != header + kCardSize)
        return fail(fmt::format("a {} file of {} bytes holds no card", name, file.size()));
    // Starts from a copy of the file so that its header survives, comments included; only the
    // card's bytes are replaced.
    Bytes out(file.begin(), file.end());
    std::ranges::copy(card, out.begin() + static_cast<std::ptrdiff_t>(header));
    return out;
}

}  // namespace quorvix::ps1
