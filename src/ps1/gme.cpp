#include "ps1/gme.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "text.h"

namespace quorvix::ps1 {

namespace {

bool has_signature(ByteView content, std::size_t offset) {
    return content.size() >= offset + 2 && content[offset] == 'M' && content[offset + 1] == 'C';
}

bool is_gme(ByteView content) {
    return content.size() == kGmeFileSize && has_signature(content, kGmeHeaderSize);
}

bool is_raw(ByteView content) {
    return content.size() == kCardSize && has_signature(content, 0);
}

}  // namespace

Result<ParsedGme> parse_gme(ByteView content, std::uint64_t file_length) {
    if (content.size() != kGmeFileSize) {
        return fail(fmt::format("not a DexDrive .gme file: expected {} bytes, found {}", kGmeFileSize,
                                file_length));
    }
    if (!has_signature(content, kGmeHeaderSize)) {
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

Result<LoadedCard> load_raw(ByteView content, const std::string& path) {
    if (is_gme(content)) {
        Result<ParsedGme> gme = parse_gme(content, content.size());
        if (!gme) return std::unexpected(std::move(gme.error()));
        return LoadedCard{std::move(gme->card.raw), std::move(gme->warnings)};
    }
    if (is_raw(content)) return LoadedCard{Bytes(content.begin(), content.end()), {}};
    return fail(fmt::format(
        "unsupported card format for '{}': expected a .gme file ({} bytes) or a raw memory-card "
        "image (.srm/.mcd; {} bytes starting with MC)",
        text::visible(path), kGmeFileSize, kCardSize));
}

Result<LoadedCard> load_import_source(ByteView content, std::uint64_t file_length,
                                      const std::string& path) {
    Result<LoadedCard> loaded = load_raw(content, path);
    if (loaded) return loaded;
    return fail(fmt::format(
        "source must be a DexDrive .gme file ({} bytes) or a raw memory-card image (.srm/.mcd; {} "
        "bytes starting with MC): found {} bytes in '{}'",
        kGmeFileSize, kCardSize, file_length, text::visible(path)));
}

}  // namespace quorvix::ps1
