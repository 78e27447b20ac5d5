#include "ps1/card_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ps1/gme.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

Result<LoadedCard> unwrap_gme(ByteView content) {
    Result<ParsedGme> gme = parse_gme(content, content.size());
    if (!gme) return std::unexpected(std::move(gme.error()));
    return LoadedCard{std::move(gme->card.raw), std::move(gme->warnings)};
}

Result<LoadedCard> unwrap_raw(ByteView content) {
    return LoadedCard{Bytes(content.begin(), content.end()), {}};
}

constexpr std::array<CardFileFormat, 2> kFormats = {{
    {CardFileKind::Gme, "gme", kGmeFileSize, is_gme, unwrap_gme, "a .gme file ({} bytes)",
     "a DexDrive .gme file ({} bytes)"},
    {CardFileKind::Raw, "raw", kCardSize, has_signature, unwrap_raw,
     "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)",
     "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)"},
}};

constexpr std::size_t kReadBound =
    std::ranges::max(kFormats, {}, &CardFileFormat::length).length + 1;
static_assert(kReadBound == 134977);

const CardFileFormat* format_of(ByteView content) {
    for (const CardFileFormat& format : kFormats) {
        if (content.size() == format.length && format.recognises(content)) return &format;
    }
    return nullptr;
}

const CardFileFormat& row(CardFileKind kind) {
    return *std::ranges::find(kFormats, kind, &CardFileFormat::kind);
}

// Every row as `text` describes it: "A or B", "A, B or C".
std::string accepted(std::string_view CardFileFormat::* text) {
    std::string out;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        if (i > 0) out += i + 1 == kFormats.size() ? " or " : ", ";
        out += fmt::format(fmt::runtime(kFormats[i].*text), kFormats[i].length);
    }
    return out;
}

}  // namespace

const std::size_t kCardReadBound = kReadBound;

std::span<const CardFileFormat> card_file_formats() { return kFormats; }

CardFileKind classify(ByteView content) {
    const CardFileFormat* format = format_of(content);
    return format != nullptr ? format->kind : CardFileKind::Unknown;
}

bool is_raw_card(ByteView content) { return classify(content) == CardFileKind::Raw; }

bool is_raw_sized(ByteView content) { return content.size() == row(CardFileKind::Raw).length; }

Result<LoadedCard> load_raw(ByteView content, const std::string& path) {
    if (const CardFileFormat* format = format_of(content)) return format->unwrap(content);
    return fail(fmt::format("unsupported card format for '{}': expected {}", text::visible(path),
                            accepted(&CardFileFormat::in_short)));
}

Result<LoadedCard> load_import_source(ByteView content, std::uint64_t file_length,
                                      const std::string& path) {
    Result<LoadedCard> loaded = load_raw(content, path);
    if (loaded) return loaded;
    return fail(fmt::format("source must be {}: found {} bytes in '{}'",
                            accepted(&CardFileFormat::in_full), file_length, text::visible(path)));
}

}  // namespace quorvix::ps1
