#include "ps1/gme.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

namespace quorvix::ps1 {

bool is_gme(ByteView content) {
    return content.size() == kGmeFileSize && has_signature(content.subspan(kGmeHeaderSize));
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
    std::string_view magic(kGmeMagic, kGmeMagicSize);
    if (!std::equal(magic.begin(), magic.end(), content.begin(),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; })) {
        out.warnings.emplace_back(
            "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as "
            "the raw card");
    }
    ByteView raw = content.subspan(kGmeHeaderSize);
    out.card.raw.assign(raw.begin(), raw.end());
    return out;
}

}  // namespace quorvix::ps1
