#include "ps1/formats/mcs.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::ps1 {

bool is_mcs(ByteView content) {
    return blocks_after(content, kMcsHeaderSize) != 0 &&
           content[kStateOffset] == state_byte(FrameState::First);
}

Result<ReadSave> read_mcs(ByteView content) {
    if (!is_mcs(content)) return std::unexpected(not_a("MCS"));
    SingleSave save{Bytes(content.begin(), content.begin() + kMcsHeaderSize),
                    Bytes(content.begin() + kMcsHeaderSize, content.end()), true};
    settle_first_frame(save.frame, save.block_count());
    return ReadSave{std::move(save), {}};
}

Bytes to_mcs(const SingleSave& save) {
    Bytes out = save.frame;
    out.insert(out.end(), save.blocks.begin(), save.blocks.end());
    return out;
}

namespace {

// An MCS file's frame as stored, against the blocks behind it: its checksum,
// its link (which ends a one-block save and leads on in a longer one; the
// slot it names is the source card's) and its size field.
std::vector<Finding> check_mcs_frame(ByteView file) {
    std::vector<Finding> findings;
    auto file_finding = [&](FindingCode code, std::string text) {
        findings.push_back({code, std::nullopt, std::move(text)});
    };
    const ByteView frame = file.first(kMcsHeaderSize);
    const std::size_t n = (file.size() - kMcsHeaderSize) / kBlockSize;
    const std::uint8_t sum = frame_checksum(frame);
    if (frame[kChecksumOffset] != sum) {
        file_finding(FindingCode::DirectoryChecksum,
                     fmt::format("MCS frame checksum is 0x{:02X}, should be 0x{:02X}",
                                 frame[kChecksumOffset], sum));
    }
    const std::uint8_t next = frame[kLinkOffset];
    if (next != kNoLink && next >= kSlotCount) {
        file_finding(FindingCode::LinkOutOfRange,
                     fmt::format("MCS frame's link 0x{:02X} runs off the card", next));
    } else if (n == 1 && next != kNoLink) {
        file_finding(FindingCode::LinkField, fmt::format("MCS frame links to slot {}, but {}",
                                                         slot_of(next), holds_text(n)));
    } else if (n > 1 && next == kNoLink) {
        file_finding(FindingCode::LinkField,
                     fmt::format("MCS frame's link ends the save, but {}", holds_text(n)));
    }
    const std::uint32_t size = read_u32le(frame, kSizeOffset);
    if (size != n * kBlockSize) {
        file_finding(FindingCode::SizeField,
                     fmt::format("MCS frame's size field says {} bytes; {}", size, holds_text(n)));
    }
    return findings;
}

constexpr auto kWriteMcs = [](const SingleSave& save) -> Result<Bytes> { return to_mcs(save); };
constexpr auto kMcsFileName = [](std::string_view name) { return safe_file_name(name) + ".mcs"; };

}  // namespace

constinit const CardFileFormat kMcsFormat{
    .name = "mcs",
    .title = "MCS",
    .single_save = true,
    .max_length = kMcsHeaderSize + kMaxSaveData,
    .recognises = is_mcs,
    .unwrap = unwrap_save<read_mcs>,
    .also_read = "an MCS save (.mcs)",
    .written_as = "mcs",
    .extensions = "mcs",
    .write_save = kWriteMcs,
    .file_name = kMcsFileName,
    .verify = check_mcs_frame,
};

}  // namespace quorvix::ps1
