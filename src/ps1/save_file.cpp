#include "ps1/save_file.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "ps1/containers.h"
#include "ps1/signature.h"
#include "ps1/title.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

constexpr std::array<std::uint8_t, 4> kPsvMagic = {0x00, 0x56, 0x53, 0x50};
constexpr std::array<std::uint8_t, 4> kPsvMark = {0x03, 0x90, 0x00, 0x00};  // at 0x60
constexpr std::size_t kPsvTypeOffset = 0x3C;
constexpr std::size_t kPsvNameOffset = 0x64;
constexpr std::uint8_t kPsvPs1Save = 1;
constexpr std::size_t kPsxNameWidth = 21;  // with its NUL
constexpr std::size_t kPsxTitleOffset = 0x15;
constexpr std::size_t kPsxTitleWidth = 33;  // with its NUL
constexpr std::uint16_t kEndLink = 0xFFFF;

// The number of blocks behind a header of `header` bytes, when the length
// is such a file's; 0 otherwise.
std::size_t blocks_after(ByteView content, std::size_t header) {
    if (content.size() <= header || (content.size() - header) % kBlockSize != 0) return 0;
    const std::size_t n = (content.size() - header) / kBlockSize;
    return n <= kMaxSaveBlocks ? n : 0;
}

bool has_title_magic(ByteView content, std::size_t at) {
    return content.size() >= at + 2 && ((content[at] == 'S' && content[at + 1] == 'C') ||
                                        (content[at] == 's' && content[at + 1] == 'c'));
}

// The link a one-save card gives the frame of the save's block `i` of `n`.
std::uint16_t link_of(std::size_t i, std::size_t n) {
    return i + 1 < n ? static_cast<std::uint16_t>(i + 1) : kEndLink;
}

// Sets what a one-save card's first frame holds besides the name and the
// bytes an MCS file brings: the state, the size, the link and the checksum.
void settle_first_frame(std::span<std::uint8_t> frame, std::size_t blocks) {
    frame[kStateOffset] = state_byte(FrameState::First);
    write_u32le(frame, kSizeOffset, static_cast<std::uint32_t>(blocks * kBlockSize));
    write_u16le(frame, kLinkOffset, link_of(0, blocks));
    seal_frame(frame);
}

// A save read from a file: the name field filled from `name` (at most 20
// bytes, as far as a NUL) and every other frame byte zero.
SingleSave from_blocks(ByteView blocks, ByteView name, bool named) {
    SingleSave save{Bytes(kFrameSize, 0), Bytes(blocks.begin(), blocks.end()), named};
    const auto end = std::ranges::find(name.first(std::min(name.size(), kSaveNameWidth)), 0);
    std::copy(name.begin(), end, save.frame.begin() + kSaveNameOffset);
    settle_first_frame(save.frame, save.block_count());
    return save;
}

Error not_a(std::string_view format) { return Error(fmt::format("not a {} save file", format)); }

bool printable_ascii(std::string_view name) {
    return std::ranges::all_of(name, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The title as the 54-byte header's ASCII field takes it: compatibility
// normalisation (NFKC) turns the full-width forms and the ideographic space of
// Shift_JIS titles into their ASCII letters; other characters are left out.
std::string ascii_title(const SingleSave& save) {
    const std::optional<std::string> title =
        decode_title(ByteView(save.blocks).subspan(kTitleOffset, kTitleSize));
    if (!title) return {};
    utf8proc_uint8_t* folded =
        utf8proc_NFKC(reinterpret_cast<const utf8proc_uint8_t*>(title->c_str()));
    if (folded == nullptr) return {};
    std::string out;
    for (const utf8proc_uint8_t* p = folded; *p != 0 && out.size() + 1 < kPsxTitleWidth; ++p) {
        if (*p >= 0x20 && *p < 0x7F) out += static_cast<char>(*p);
    }
    std::free(folded);
    return out;
}

std::string psv_default_name(std::string_view save_name) {
    // The first 12 characters are the save name's own; the rest is hex digits.
    const std::size_t kept = std::min<std::size_t>(12, save_name.size());
    return safe_file_name(save_name.substr(0, kept)) + psv_file_name(save_name).substr(kept);
}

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

}  // namespace

bool is_mcs(ByteView content) {
    return blocks_after(content, kMcsHeaderSize) != 0 &&
           content[kStateOffset] == state_byte(FrameState::First);
}

bool is_raw_save(ByteView content) {
    return blocks_after(content, 0) != 0 && has_title_magic(content, 0);
}

bool is_psx_save(ByteView content) {
    return blocks_after(content, kPsxHeaderSize) != 0 && has_title_magic(content, kPsxHeaderSize);
}

bool is_psv_save(ByteView content) {
    return blocks_after(content, kPsvHeaderSize) != 0 &&
           std::ranges::equal(content.first(4), kPsvMagic) &&
           content[kPsvTypeOffset] == kPsvPs1Save;
}

Result<ReadSave> read_mcs(ByteView content) {
    if (!is_mcs(content)) return std::unexpected(not_a("MCS"));
    SingleSave save{Bytes(content.begin(), content.begin() + kMcsHeaderSize),
                    Bytes(content.begin() + kMcsHeaderSize, content.end()), true};
    settle_first_frame(save.frame, save.block_count());
    return ReadSave{std::move(save), {}};
}

Result<ReadSave> read_raw_save(ByteView content) {
    if (!is_raw_save(content)) return std::unexpected(not_a("raw"));
    return ReadSave{from_blocks(content, {}, false), {}};
}

Result<ReadSave> read_psx_save(ByteView content) {
    if (!is_psx_save(content)) return std::unexpected(not_a("54-byte-header"));
    return ReadSave{
        from_blocks(content.subspan(kPsxHeaderSize), content.first(kPsxNameWidth), true), {}};
}

Result<ReadSave> read_psv_save(ByteView content) {
    if (!is_psv_save(content)) return std::unexpected(not_a("PSV"));
    ReadSave read{from_blocks(content.subspan(kPsvHeaderSize),
                              content.subspan(kPsvNameOffset, kSaveNameWidth), true),
                  {}};
    if (!verify(content, kPsvSignatureLayout)) {
        read.warnings.emplace_back("PSV signature does not match; a PS3 will refuse this save");
    }
    return read;
}

bool valid_save_name(std::string_view name) {
    const bool blank = std::ranges::all_of(name, [](char c) { return c == ' '; });
    return !blank && name.size() <= kSaveNameWidth && printable_ascii(name);
}

void write_save_name(std::span<std::uint8_t> frame, std::string_view name) {
    const auto field = frame.subspan(kSaveNameOffset, kSaveNameWidth);
    std::ranges::fill(field, 0);
    std::ranges::copy(name, field.begin());
    seal_frame(frame);
}

std::string name_read_back(std::string_view name) {
    Bytes frame(kFrameSize, 0);
    write_save_name(frame, name);
    return decode_frame(frame).save_name();
}

Result<SingleSave> with_name(SingleSave save, std::string_view name) {
    if (!valid_save_name(name)) return std::unexpected(bad_save_name(name));
    write_save_name(save.frame, name);
    save.named = true;
    return save;
}

Error bad_save_name(std::string_view name) {
    return Error(
        fmt::format("save name '{}' must be 1 to 20 printable ASCII characters, not only spaces",
                    text::visible(name)));
}

bool has_name(const SingleSave& save) { return !decode_frame(save.frame).save_name().empty(); }

Bytes one_save_card(const SingleSave& save) {
    Bytes card = formatted_card();
    const std::size_t n = save.block_count();
    for (std::size_t i = 0; i < n; ++i) {
        const auto frame = std::span(card).subspan(frame_offset(i), kFrameSize);
        if (i == 0) {
            std::ranges::copy(save.frame, frame.begin());
        } else {
            std::ranges::fill(frame, 0);
            frame[kStateOffset] = state_byte(i + 1 == n ? FrameState::Last : FrameState::Middle);
        }
        write_u16le(frame, kLinkOffset, link_of(i, n));
        seal_frame(frame);
        std::copy_n(save.blocks.begin() + static_cast<std::ptrdiff_t>(i * kBlockSize), kBlockSize,
                    card.begin() + static_cast<std::ptrdiff_t>(block_offset(i)));
    }
    return card;
}

namespace {

// The save starting at `slot_index`, its blocks those of `chain` in order.
template <class Slot>
Result<SingleSave> gather_save(ByteView card, std::size_t slot_index, std::span<const Slot> chain) {
    if (chain.size() > kMaxSaveBlocks) {
        return fail(
            fmt::format("the save in slot {} has a chain that does not end within {} blocks",
                        slot_index + 1, kMaxSaveBlocks));
    }
    SingleSave save{
        Bytes(card.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot_index)),
              card.begin() + static_cast<std::ptrdiff_t>(frame_offset(slot_index) + kFrameSize)),
        {},
        true};
    save.blocks.reserve(chain.size() * kBlockSize);
    for (const std::size_t index : chain) {
        const ByteView block = card.subspan(block_offset(index), kBlockSize);
        save.blocks.insert(save.blocks.end(), block.begin(), block.end());
    }
    settle_first_frame(save.frame, save.block_count());
    return save;
}

}  // namespace

Result<SingleSave> save_at(ByteView card, std::size_t slot_index) {
    Result<Frames> frames = read_frames(card);
    if (!frames) return std::unexpected(std::move(frames).error());
    if (slot_index >= kSlotCount || !starts_save(frames->frames[slot_index].state)) {
        return fail(fmt::format("slot {} does not start a save", slot_index + 1));
    }
    const std::vector<std::size_t> chain = find_links(frames->frames, slot_index);
    return gather_save(card, slot_index, std::span<const std::size_t>(chain));
}

Result<SingleSave> save_along(ByteView card, std::size_t slot_index,
                              std::span<const std::uint8_t> chain) {
    return gather_save(card, slot_index, chain);
}

Bytes to_mcs(const SingleSave& save) {
    Bytes out = save.frame;
    out.insert(out.end(), save.blocks.begin(), save.blocks.end());
    return out;
}

Bytes to_raw_save(const SingleSave& save) { return save.blocks; }

Bytes to_psx_save(const SingleSave& save) {
    Bytes out(kPsxHeaderSize, 0);
    const std::string name = stored_name(save.frame);
    std::ranges::copy(name, out.begin());
    const std::string title = ascii_title(save);
    std::ranges::copy(title, out.begin() + kPsxTitleOffset);
    out.insert(out.end(), save.blocks.begin(), save.blocks.end());
    return out;
}

Result<Bytes> to_psv_save(const SingleSave& save) {
    Bytes out(kPsvHeaderSize, 0);
    std::ranges::copy(kPsvMagic, out.begin());
    put_quorvix_seed(out, kPsvSignatureLayout);
    const auto length = static_cast<std::uint32_t>(save.blocks.size());
    write_u32le(out, 0x38, 0x14);
    write_u32le(out, kPsvTypeOffset, kPsvPs1Save);
    write_u32le(out, kPsvLengthOffset, length);
    write_u32le(out, 0x44, kPsvHeaderSize);
    write_u32le(out, 0x48, 0x200);
    write_u32le(out, kPsvSecondLengthOffset, length);
    std::ranges::copy(kPsvMark, out.begin() + 0x60);
    std::ranges::copy(stored_name(save.frame), out.begin() + kPsvNameOffset);
    out.insert(out.end(), save.blocks.begin(), save.blocks.end());
    if (auto written = put_signature(out, kPsvSignatureLayout); !written) {
        return std::unexpected(std::move(written).error());
    }
    return out;
}

std::string stored_name(ByteView frame) {
    const ByteView field = frame.subspan(kSaveNameOffset, kSaveNameWidth);
    const auto end = std::ranges::find(field, 0);
    return {field.begin(), end};
}

std::string psv_file_name(std::string_view save_name) {
    constexpr std::size_t kKept = 12;
    std::string out(save_name.substr(0, kKept));
    for (const char c : save_name.substr(std::min(kKept, save_name.size()))) {
        out += fmt::format("{:02X}", static_cast<unsigned char>(c));
    }
    return out + ".PSV";
}

std::string safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return "_";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool unsafe = u < 0x20 || u >= 0x7F || std::string_view(R"(/\<>:"|?*)").contains(c);
        out += unsafe ? '_' : c;
    }
    for (std::size_t i = out.size(); i > 0 && (out[i - 1] == '.' || out[i - 1] == ' '); --i) {
        out[i - 1] = '_';
    }

    // CON, PRN, AUX, NUL, COM1..9 and LPT1..9 name devices on Windows whatever
    // follows them after a dot, in any case.
    std::string base = out.substr(0, out.find('.'));
    std::ranges::transform(base, base.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    const bool numbered = base.size() == 4 &&
                          (base.starts_with("COM") || base.starts_with("LPT")) && base[3] >= '1' &&
                          base[3] <= '9';
    if (numbered || base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
        return out.substr(0, base.size()) + '_' + out.substr(base.size());
    }
    return out;
}

std::span<const SaveWriter> save_writers() { return kSaveWriters; }

const SaveWriter* find_save_writer(std::string_view name) {
    const auto* found = std::ranges::find(kSaveWriters, name, &SaveWriter::name);
    return found != kSaveWriters.end() ? found : nullptr;
}

}  // namespace quorvix::ps1
