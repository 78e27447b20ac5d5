#include "ps1/title.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

#include "ps1/encoding.h"
#include "text.h"

namespace quorvix::ps1 {
namespace {

constexpr std::size_t kTitleSize = 64;

// A zero byte at an even offset ends the title; a zero at an odd offset is
// the high or low half of a UTF-16 unit, or just data, and stays.
std::span<const std::uint8_t> title_field(std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min(bytes.size(), kTitleSize);
    for (std::size_t i = 0; i < n; i += 2) {
        if (bytes[i] == 0) return bytes.first(i);
    }
    return bytes.first(n);
}

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> mark) {
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

// The byte-order mark chooses the decoder and is dropped; without one the
// title is Shift_JIS.
void decode_sniffed(std::span<const std::uint8_t> title, text::Utf8Writer& out) {
    if (starts_with(title, {0xEF, 0xBB, 0xBF})) {
        decode_utf8(title.subspan(3), out);
    } else if (starts_with(title, {0xFF, 0xFE})) {
        decode_utf16le(title.subspan(2), out);
    } else if (starts_with(title, {0xFE, 0xFF})) {
        decode_utf16be(title.subspan(2), out);
    } else {
        decode_shift_jis(title, out);
    }
}

}  // namespace

std::optional<Title> read_title(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> field = title_field(bytes);
    Title title;
    // U+0000 and White_Space characters at either end are trimmed as the
    // text is written.
    title.text.resize_and_overwrite(max_decoded_size(field.size()), [&](char* buffer, std::size_t) {
        text::Utf8Writer writer(buffer, true);
        decode_sniffed(field, writer);
        if (writer.shown_as_is()) title.columns = writer.columns();
        return writer.size();
    });
    if (title.text.empty()) return std::nullopt;
    return title;
}

std::optional<std::string> decode_title(std::span<const std::uint8_t> bytes) {
    std::optional<Title> title = read_title(bytes);
    if (!title) return std::nullopt;
    return std::move(title->text);
}

}  // namespace quorvix::ps1
