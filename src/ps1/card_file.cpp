#include "ps1/card_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ps1/formats/gme.h"
#include "ps1/formats/mcs.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/psv.h"
#include "ps1/formats/psx_card.h"
#include "ps1/formats/psx_save.h"
#include "ps1/formats/raw.h"
#include "ps1/formats/raw_save.h"
#include "ps1/formats/vgs.h"
#include "ps1/formats/vmp.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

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

constexpr std::array kWriters{
    CardWriter{"raw", as_raw, "srm mcd mcr"}, CardWriter{"gme", to_gme, "gme"},
    CardWriter{"vgs", to_vgs, "vgs mem"},     CardWriter{"vmp", to_vmp, "vmp"},
    CardWriter{"mcx", mcx_encrypt, "mcx"},
};

constexpr std::array kSaveWriters{
    SaveWriter{"mcs", true, [](const SingleSave& save) -> Result<Bytes> { return to_mcs(save); },
               [](std::string_view name) { return safe_file_name(name) + ".mcs"; }, "mcs"},
    SaveWriter{"raw", false,
               [](const SingleSave& save) -> Result<Bytes> { return to_raw_save(save); },
               [](std::string_view name) { return safe_file_name(name); }, ""},
    SaveWriter{"psx", true,
               [](const SingleSave& save) -> Result<Bytes> { return to_psx_save(save); },
               [](std::string_view name) { return safe_file_name(name) + ".psx"; }, "psx"},
    SaveWriter{"psv", true, to_psv_save, psv_default_name, "psv"},
};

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

std::span<const CardWriter> card_writers() { return kWriters; }

const CardWriter* find_card_writer(std::string_view name) {
    const auto* found = std::ranges::find(kWriters, name, &CardWriter::name);
    return found != kWriters.end() ? found : nullptr;
}

std::span<const SaveWriter> save_writers() { return kSaveWriters; }

const SaveWriter* find_save_writer(std::string_view name) {
    const auto* found = std::ranges::find(kSaveWriters, name, &SaveWriter::name);
    return found != kSaveWriters.end() ? found : nullptr;
}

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

Result<LoadedCard> load_raw(ByteView content, const std::string& path) {
    Result<CardView> view = view_card(content, path);
    if (!view) return std::unexpected(std::move(view).error());
    Bytes raw = view->owned.empty() ? Bytes(view->in_place.begin(), view->in_place.end())
                                    : std::move(view->owned);
    return LoadedCard{std::move(raw), std::move(view->warnings), view->format,
                      std::move(view->save), view->blocks_held};
}

Result<LoadedCard> load_import_source(ByteView content, std::uint64_t file_length,
                                      const std::string& path) {
    Result<LoadedCard> loaded = load_raw(content, path);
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
