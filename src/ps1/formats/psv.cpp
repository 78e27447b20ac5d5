#include "ps1/formats/psv.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvix::ps1 {

namespace {

constexpr std::array<std::uint8_t, 4> kPsvMagic = {0x00, 0x56, 0x53, 0x50};
constexpr std::array<std::uint8_t, 4> kPsvMark = {0x03, 0x90, 0x00, 0x00};  // at 0x60
constexpr std::size_t kPsvTypeOffset = 0x3C;
constexpr std::size_t kPsvNameOffset = 0x64;
constexpr std::uint8_t kPsvPs1Save = 1;

constexpr std::string_view kBadSignature =
    "PSV signature does not match; a PS3 will refuse this save";

}  // namespace

bool is_psv_save(ByteView content) {
    return blocks_after(content, kPsvHeaderSize) != 0 &&
           std::ranges::equal(content.first(4), kPsvMagic) &&
           content[kPsvTypeOffset] == kPsvPs1Save;
}

Result<ReadSave> read_psv_save(ByteView content) {
    if (!is_psv_save(content)) return std::unexpected(not_a("PSV"));
    ReadSave read{from_blocks(content.subspan(kPsvHeaderSize),
                              content.subspan(kPsvNameOffset, kSaveNameWidth), true),
                  {}};
    if (!verify(content, kPsvSignatureLayout)) {
        read.warnings.emplace_back(kBadSignature);
    }
    return read;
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

std::string psv_file_name(std::string_view save_name) {
    constexpr std::size_t kKept = 12;
    std::string out(save_name.substr(0, kKept));
    for (const char c : save_name.substr(std::min(kKept, save_name.size()))) {
        out += fmt::format("{:02X}", static_cast<unsigned char>(c));
    }
    return out + ".PSV";
}

namespace {

// The file name export gives a save in PSV when the user names none: the
// PS3's own name, its part taken from the save name made safe.
std::string psv_default_name(std::string_view save_name) {
    // The first 12 characters are the save name's own; the rest is hex digits.
    const std::size_t kept = std::min<std::size_t>(12, save_name.size());
    return safe_file_name(save_name.substr(0, kept)) + psv_file_name(save_name).substr(kept);
}

// A PSV header's words of the data length, against the data behind it; the
// second may also be the 0x2000 of older writers.
std::vector<Finding> check_psv_lengths(ByteView file) {
    std::vector<Finding> findings;
    const std::size_t n = (file.size() - kPsvHeaderSize) / kBlockSize;
    const auto length = static_cast<std::uint32_t>(n * kBlockSize);
    for (const std::size_t at : {kPsvLengthOffset, kPsvSecondLengthOffset}) {
        const std::uint32_t word = read_u32le(file, at);
        if (word == length || (at == kPsvSecondLengthOffset && word == kPsvOldSecondLength)) {
            continue;
        }
        findings.push_back({FindingCode::LengthField, std::nullopt,
                            fmt::format("PSV data length at 0x{:02X} says {} bytes; {}", at, word,
                                        holds_text(n))});
    }
    return findings;
}

std::vector<Finding> verify_psv(ByteView file) {
    std::vector<Finding> findings;
    if (!verify(file, kPsvSignatureLayout)) {
        findings.push_back(
            {FindingCode::ContainerSignature, std::nullopt, std::string(kBadSignature)});
    }
    std::ranges::move(check_psv_lengths(file), std::back_inserter(findings));
    return findings;
}

}  // namespace

constinit const CardFileFormat kPsvFormat{
    .name = "psv",
    .title = "PSV",
    .single_save = true,
    .max_length = kPsvHeaderSize + kMaxSaveData,
    .recognises = is_psv_save,
    .unwrap = unwrap_save<read_psv_save>,
    .also_read = "a PSV save (.psv)",
    .written_as = "psv",
    .extensions = "psv",
    .write_save = to_psv_save,
    .file_name = psv_default_name,
    .verify = verify_psv,
};

}  // namespace quorvix::ps1
