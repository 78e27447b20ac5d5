#include "ps1/card_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ps1/containers.h"
#include "ps1/gme.h"
#include "ps1/signature.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kPsxCardHeaderSize = 256;
constexpr std::size_t kPsxCardFileSize = kPsxCardHeaderSize + kCardSize;  // 131328
constexpr std::array<std::uint8_t, 4> kVgsMagic = {0x56, 0x67, 0x73, 0x4D};  // "VgsM"
constexpr std::array<std::uint8_t, 3> kPsxCardMagic = {0x50, 0x53, 0x56};   // "PSV"
constexpr std::array<std::uint8_t, 8> kVmpMagic = {0x00, 0x50, 0x4D, 0x56, 0x80, 0x00, 0x00, 0x00};

// A card of `length` bytes whose header starts with `magic` and whose raw
// card, at `header`, starts with "MC".
bool is_wrapped(ByteView content, std::size_t length, ByteView magic, std::size_t header) {
    return content.size() == length && std::ranges::equal(content.first(magic.size()), magic) &&
           has_signature(content.subspan(header));
}

CardView card_at(ByteView content, std::size_t header) {
    return CardView(content.subspan(header, kCardSize), {});
}

bool is_raw(ByteView content) { return content.size() == kCardSize && has_signature(content); }
bool is_vgs(ByteView content) {
    return is_wrapped(content, kVgsFileSize, kVgsMagic, kVgsHeaderSize);
}
bool is_psx_card(ByteView content) {
    return is_wrapped(content, kPsxCardFileSize, kPsxCardMagic, kPsxCardHeaderSize);
}
bool is_vmp(ByteView content) {
    return is_wrapped(content, kVmpFileSize, kVmpMagic, kVmpHeaderSize);
}

bool is_mcx(ByteView content) { return mcx_has_card_header(content); }

Result<CardView> unwrap_gme(ByteView content) {
    if (gme_blocks_held(content) == kBlockCount) {
        std::vector<std::string> warnings;
        if (!has_gme_magic(content)) warnings.emplace_back(kGmeMissingMagic);
        return CardView(content.subspan(kGmeHeaderSize, kCardSize), std::move(warnings));
    }
    // A file cut short: the card is made, its missing blocks zero.
    Result<ParsedGme> parsed = parse_gme(content, content.size());
    if (!parsed) return std::unexpected(std::move(parsed).error());
    CardView view(std::move(parsed->card.raw), std::move(parsed->warnings), std::nullopt);
    view.blocks_held = parsed->card.blocks_held;
    return view;
}

Result<CardView> unwrap_raw(ByteView content) { return card_at(content, 0); }
Result<CardView> unwrap_vgs(ByteView content) { return card_at(content, kVgsHeaderSize); }
Result<CardView> unwrap_psx_card(ByteView content) { return card_at(content, kPsxCardHeaderSize); }

Result<CardView> unwrap_vmp(ByteView content) {
    CardView card = card_at(content, kVmpHeaderSize);
    if (!verify(content, kVmpSignatureLayout)) {
        card.warnings.emplace_back(
            "VMP signature does not match; a PSP or PS Vita will refuse this card");
    }
    return card;
}

Result<CardView> unwrap_mcx(ByteView content) {
    Result<McxContents> plain = mcx_decrypt(content);
    if (!plain) return std::unexpected(std::move(plain).error());
    if (!plain->has_card_header) return fail("not an MCX card: it does not decrypt to a card");
    std::vector<std::string> warnings;
    if (!plain->checksum_matches) {
        warnings.emplace_back("MCX checksum does not match; a PS Vita will refuse this card");
    }
    return CardView(std::move(plain->card), std::move(warnings), std::nullopt);
}

// A single save, read by `read`, as the one-save card every command takes.
template <Result<ReadSave> (*read)(ByteView)>
Result<CardView> unwrap_save(ByteView content) {
    Result<ReadSave> got = read(content);
    if (!got) return std::unexpected(std::move(got).error());
    Bytes card = one_save_card(got->save);
    return CardView(std::move(card), std::move(got->warnings), std::move(got->save));
}

constexpr std::size_t kMaxSaveData = kMaxSaveBlocks * kBlockSize;

constexpr std::array<CardFileFormat, 10> kFormats = {{
    {CardFileKind::Gme,
     "gme",
     "DexDrive",
     false,
     kGmeFileSize,
     is_gme,
     unwrap_gme,
     "a .gme file ({} bytes)",
     "a DexDrive .gme file ({} bytes)",
     {}},
    {CardFileKind::Raw,
     "raw",
     "raw",
     false,
     kCardSize,
     is_raw,
     unwrap_raw,
     "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)",
     "a raw memory-card image (.srm/.mcd; {} bytes starting with MC)",
     {}},
    {CardFileKind::Vgs,
     "vgs",
     "VGS",
     false,
     kVgsFileSize,
     is_vgs,
     unwrap_vgs,
     {},
     {},
     "a VGS card (.mem/.vgs)"},
    {CardFileKind::PsxCard,
     "psx-card",
     "PSX card",
     false,
     kPsxCardFileSize,
     is_psx_card,
     unwrap_psx_card,
     {},
     {},
     "a PSX card (.psx)"},
    {CardFileKind::Vmp,
     "vmp",
     "VMP",
     false,
     kVmpFileSize,
     is_vmp,
     unwrap_vmp,
     {},
     {},
     "a VMP card (.vmp)"},
    {CardFileKind::Mcx,
     "mcx",
     "MCX",
     false,
     kMcxFileSize,
     is_mcx,
     unwrap_mcx,
     {},
     {},
     "an MCX card (.mcx)"},
    {CardFileKind::Mcs,
     "mcs",
     "MCS",
     true,
     kMcsHeaderSize + kMaxSaveData,
     is_mcs,
     unwrap_save<read_mcs>,
     {},
     {},
     "an MCS save (.mcs)"},
    {CardFileKind::RawSave,
     "raw-save",
     "raw save",
     true,
     kMaxSaveData,
     is_raw_save,
     unwrap_save<read_raw_save>,
     {},
     {},
     "a raw save (blocks of 8192 bytes starting with SC)"},
    {CardFileKind::Psx,
     "psx",
     "PSX",
     true,
     kPsxHeaderSize + kMaxSaveData,
     is_psx_save,
     unwrap_save<read_psx_save>,
     {},
     {},
     "a PSX save (.psx/.mcb/.mcx/.pda)"},
    {CardFileKind::Psv,
     "psv",
     "PSV",
     true,
     kPsvHeaderSize + kMaxSaveData,
     is_psv_save,
     unwrap_save<read_psv_save>,
     {},
     {},
     "a PSV save (.psv)"},
}};

constexpr std::size_t kReadBound =
    std::ranges::max(kFormats, {}, &CardFileFormat::max_length).max_length + 1;
static_assert(kReadBound == 134977);

const CardFileFormat& row(CardFileKind kind) {
    return *std::ranges::find(kFormats, kind, &CardFileFormat::kind);
}

// Every row the refusals name as `text` describes it: "A or B", "A, B or C".
std::string accepted(std::string_view CardFileFormat::* text) {
    std::vector<std::string> named;
    for (const CardFileFormat& format : kFormats) {
        if (!(format.*text).empty()) {
            named.push_back(fmt::format(fmt::runtime(format.*text), format.max_length));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i > 0) out += i + 1 == named.size() ? " or " : ", ";
        out += named[i];
    }
    return out;
}

// "{what the refusal expects}; also read: {every other row}".
std::string accepted_in_all(std::string_view CardFileFormat::* text) {
    return accepted(text) + "; also read: " + accepted(&CardFileFormat::also_read);
}

}  // namespace

const std::size_t kCardReadBound = kReadBound;

std::span<const CardFileFormat> card_file_formats() { return kFormats; }

const CardFileFormat* format_of(ByteView content) {
    for (const CardFileFormat& format : kFormats) {
        if (content.size() <= format.max_length && format.recognises(content)) return &format;
    }
    return nullptr;
}

CardFileKind classify(ByteView content) {
    const CardFileFormat* format = format_of(content);
    return format != nullptr ? format->kind : CardFileKind::Unknown;
}

bool is_raw_card(ByteView content) { return classify(content) == CardFileKind::Raw; }

bool is_raw_sized(ByteView content) { return content.size() == row(CardFileKind::Raw).max_length; }

CardView::CardView(ByteView card_in_content, std::vector<std::string> found)
    : in_place(card_in_content), warnings(std::move(found)) {}

CardView::CardView(Bytes made, std::vector<std::string> found, std::optional<SingleSave> single)
    : owned(std::move(made)), warnings(std::move(found)), save(std::move(single)) {}

Result<CardView> view_card(ByteView content, const std::string& path) {
    if (const CardFileFormat* format = format_of(content)) {
        Result<CardView> view = format->unwrap(content);
        if (!view) return view;
        view->format = format;
        if (view->blocks_held < kBlockCount) {
            view->warnings.push_back(fmt::format("{} holds {} of {} blocks; the rest read as free",
                                                 text::visible(path), view->blocks_held,
                                                 kBlockCount));
        }
        return view;
    }
    return fail(fmt::format("unsupported card format for '{}': expected {}", text::visible(path),
                            accepted_in_all(&CardFileFormat::in_short)));
}

Result<CardView> load_import_source(ByteView content, std::uint64_t file_length,
                                    const std::string& path) {
    Result<CardView> loaded = view_card(content, path);
    if (loaded) return loaded;
    return fail(fmt::format("source must be {}: found {} bytes in '{}'",
                            accepted_in_all(&CardFileFormat::in_full), file_length,
                            text::visible(path)));
}

std::vector<std::size_t> missing_slots(std::span<const std::size_t> chain,
                                       std::size_t blocks_held) {
    std::vector<std::size_t> missing;
    for (const std::size_t slot : chain) {
        // Slot k's data is block k + 1; a chain that loops names a slot more
        // than once.
        if (slot + 1 >= blocks_held && std::ranges::find(missing, slot) == missing.end()) {
            missing.push_back(slot);
        }
    }
    return missing;
}

std::string missing_blocks_text(std::span<const std::size_t> missing, std::size_t blocks_held) {
    std::string slots;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) slots += i + 1 == missing.size() ? " and " : ", ";
        slots += fmt::format("{}", missing[i] + 1);
    }
    return fmt::format("the file lacks the save's block{} in slot{} {} (it holds {} of {} blocks)",
                       missing.size() == 1 ? "" : "s", missing.size() == 1 ? "" : "s", slots,
                       blocks_held, kBlockCount);
}

}  // namespace quorvix::ps1
