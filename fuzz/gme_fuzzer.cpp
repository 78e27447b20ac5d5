// Fuzzes card-file recognition: format_of, parse_gme, view_card and
// load_import_source.
//
// Input: one mode byte, then the payload. Mode 0 (the byte modulo 3) passes
// the payload as the file; mode 1 builds a DexDrive file (the payload's
// first 11 bytes as the header magic, the rest from offset 3904), whole when
// (byte / 3) % 16 is 0 and otherwise cut after that many blocks; mode 2 a
// raw-sized file with the payload at its start. Without the modes the fuzzer
// would hardly ever meet the exact lengths.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/formats/gme.h"
#include "ps1/formats/raw.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

bool signature_at(ByteView content, std::size_t offset) {
    return content.size() >= offset + 2 && content[offset] == 'M' && content[offset + 1] == 'C';
}

bool equal_bytes(ByteView a, ByteView b) { return std::ranges::equal(a, b); }

Bytes build_file(std::uint8_t mode, ByteView payload) {
    switch (mode % 3) {
        case 1: {
            const std::size_t blocks = (mode / 3) % kBlockCount;
            Bytes file(blocks == 0 ? kGmeFileSize : kGmeHeaderSize + (blocks * kBlockSize), 0);
            const std::size_t magic = std::min(payload.size(), kGmeMagicSize);
            std::copy_n(payload.begin(), magic, file.begin());
            const ByteView rest = payload.subspan(magic);
            std::copy_n(rest.begin(), std::min(rest.size(), file.size() - kGmeHeaderSize),
                        file.begin() + kGmeHeaderSize);
            return file;
        }
        case 2: {
            Bytes file(ps1::kCardSize, 0);
            std::copy_n(payload.begin(), std::min(payload.size(), file.size()), file.begin());
            return file;
        }
        default:
            return Bytes(payload.begin(), payload.end());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const Bytes file = build_file(mode, in.rest());
    const ByteView content(file);

    const bool magic =
        content.size() >= kGmeMagicSize &&
        std::equal(kGmeMagic, kGmeMagic + kGmeMagicSize, content.begin(),
                   [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
    // A whole DexDrive file, or one cut after 1..15 blocks with its magic.
    const std::size_t after_header =
        content.size() > kGmeHeaderSize ? content.size() - kGmeHeaderSize : 0;
    const std::size_t held =
        content.size() == kGmeFileSize ? kBlockCount
        : magic && after_header % kBlockSize == 0 && after_header < ps1::kCardSize
            ? after_header / kBlockSize
            : 0;
    const bool is_gme = held != 0 && signature_at(content, kGmeHeaderSize);
    const bool is_raw = content.size() == ps1::kCardSize && signature_at(content, 0);
    const CardFileFormat* kind = format_of(content);
    // The other rows of the loader table are card_file_fuzzer's.
    if (is_gme) {
        QUORVIX_FUZZ_CHECK(kind == &kGmeFormat);
    } else if (is_raw) {
        QUORVIX_FUZZ_CHECK(kind == &kRawFormat);
    } else {
        QUORVIX_FUZZ_CHECK(kind != &kGmeFormat && kind != &kRawFormat);
    }
    QUORVIX_FUZZ_CHECK(is_raw_card(content) == (kind == &kRawFormat));
    QUORVIX_FUZZ_CHECK(is_raw_sized(content) == (content.size() == ps1::kCardSize));

    Result<ParsedGme> gme = parse_gme(content, content.size());
    QUORVIX_FUZZ_CHECK(gme.has_value() == (kind == &kGmeFormat));
    if (gme) {
        QUORVIX_FUZZ_CHECK(gme->card.raw.size() == ps1::kCardSize);
        QUORVIX_FUZZ_CHECK(gme->card.blocks_held == held);
        const ByteView inside = content.subspan(kGmeHeaderSize);
        QUORVIX_FUZZ_CHECK(equal_bytes(ByteView(gme->card.raw).first(inside.size()), inside));
        QUORVIX_FUZZ_CHECK(std::ranges::all_of(ByteView(gme->card.raw).subspan(inside.size()),
                                               [](std::uint8_t b) { return b == 0; }));
        QUORVIX_FUZZ_CHECK(gme->warnings.size() == (magic ? 0u : 1u));
    }

    const std::string path = "card.mcd";
    Result<CardView> loaded = view_card(content, path);
    // Whatever the table recognises loads; nothing else does.
    QUORVIX_FUZZ_CHECK(loaded.has_value() == (kind != nullptr));
    if (loaded) {
        QUORVIX_FUZZ_CHECK(loaded->card().size() == ps1::kCardSize);
        if (kind == &kGmeFormat) {
            QUORVIX_FUZZ_CHECK(std::ranges::equal(loaded->card(), gme->card.raw));
            QUORVIX_FUZZ_CHECK(loaded->blocks_held == held);
            std::vector<std::string> warnings = gme->warnings;
            if (held < kBlockCount) {
                warnings.push_back(path + " holds " + std::to_string(held) +
                                   " of 16 blocks; the rest read as free");
            }
            QUORVIX_FUZZ_CHECK(loaded->warnings == warnings);
        } else if (kind == &kRawFormat) {
            QUORVIX_FUZZ_CHECK(equal_bytes(loaded->card(), content));
            QUORVIX_FUZZ_CHECK(loaded->warnings.empty());
        }
        // Whatever was loaded is a raw image the card parser accepts.
        QUORVIX_FUZZ_CHECK(ps1::parse_raw(loaded->card()).has_value());
    } else {
        QUORVIX_FUZZ_CHECK(loaded.error().message().find("'" + path + "'") != std::string::npos);
    }

    Result<CardView> source = load_import_source(content, content.size(), path);
    QUORVIX_FUZZ_CHECK(source.has_value() == loaded.has_value());
    if (source) {
        QUORVIX_FUZZ_CHECK(std::ranges::equal(source->card(), loaded->card()));
        QUORVIX_FUZZ_CHECK(source->warnings == loaded->warnings);
    } else {
        QUORVIX_FUZZ_CHECK(source.error().message().find("found " + std::to_string(content.size()) +
                                                         " bytes") != std::string::npos);
    }
    return 0;
}
