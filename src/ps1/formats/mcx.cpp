#include "ps1/formats/mcx.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::ps1 {

namespace {

// Published format constants, not secrets: every PS Vita uses these same
// values, and open-source card tools print them.
constexpr AesKey kMcxAesKey = {0x81, 0xD9, 0xCC, 0xE9, 0x71, 0xA9, 0x49, 0x9B,
                               0x04, 0xAD, 0xDC, 0x48, 0x30, 0x7F, 0x07, 0x92};
constexpr AesBlock kMcxIv = {0x13, 0xC2, 0xE7, 0x69, 0x4B, 0xEC, 0x69, 0x6D,
                             0x52, 0xCF, 0x00, 0x09, 0x2A, 0xC1, 0xF2, 0x72};

constexpr std::size_t kMcxChecksumOffset = kMcxPrefixSize + kCardSize;  // 0x20080

// The plain text starts with 0x80 zero bytes, then "MC".
bool starts_with_card_header(ByteView plain) {
    return std::ranges::all_of(plain.first(kMcxPrefixSize),
                               [](std::uint8_t b) { return b == 0; }) &&
           plain[kMcxPrefixSize] == 'M' && plain[kMcxPrefixSize + 1] == 'C';
}

}  // namespace

Result<Bytes> mcx_encrypt(ByteView card) {
    if (card.size() != kCardSize) {
        return fail(
            fmt::format("an MCX file holds a card of {} bytes, not {}", kCardSize, card.size()));
    }
    Bytes file(kMcxFileSize, 0);
    const std::span<std::uint8_t> plain(file);
    std::ranges::copy(card, plain.subspan(kMcxPrefixSize).begin());
    std::ranges::copy(sha256(plain.first(kMcxChecksumOffset)),
                      plain.subspan(kMcxChecksumOffset).begin());
    aes128_cbc_encrypt_in_place(kMcxAesKey, kMcxIv, plain);
    return file;
}

bool mcx_has_card_header(ByteView file) {
    if (file.size() != kMcxFileSize) return false;
    // In CBC a block decrypts from itself and the one before it, so the head
    // of the plain text needs only the head of the file.
    Bytes head(file.begin(), file.begin() + kMcxPrefixSize + kAesBlockSize);
    aes128_cbc_decrypt_in_place(kMcxAesKey, kMcxIv, head);
    return starts_with_card_header(head);
}

Result<McxContents> mcx_decrypt(ByteView file) {
    if (file.size() != kMcxFileSize) {
        return fail(
            fmt::format("not an MCX file: expected {} bytes, found {}", kMcxFileSize, file.size()));
    }
    Bytes plain(file.begin(), file.end());
    aes128_cbc_decrypt_in_place(kMcxAesKey, kMcxIv, plain);
    const ByteView view(plain);
    McxContents out;
    out.has_card_header = starts_with_card_header(view);
    out.checksum_matches = std::ranges::equal(sha256(view.first(kMcxChecksumOffset)),
                                              view.subspan(kMcxChecksumOffset));
    const ByteView card = view.subspan(kMcxPrefixSize, kCardSize);
    out.card.assign(card.begin(), card.end());
    return out;
}

namespace {

constexpr std::string_view kBadChecksum =
    "MCX checksum does not match; a PS Vita will refuse this card";

bool is_mcx(ByteView content) { return mcx_has_card_header(content); }

Result<CardView> unwrap_mcx(ByteView content) {
    Result<McxContents> plain = mcx_decrypt(content);
    if (!plain) return std::unexpected(std::move(plain).error());
    if (!plain->has_card_header) return fail("not an MCX card: it does not decrypt to a card");
    std::vector<std::string> warnings;
    if (!plain->checksum_matches) warnings.emplace_back(kBadChecksum);
    return CardView(std::move(plain->card), std::move(warnings), std::nullopt);
}

std::vector<Finding> verify_mcx(ByteView file) {
    std::vector<Finding> findings;
    Result<McxContents> plain = mcx_decrypt(file);
    if (!plain || !plain->checksum_matches) {
        findings.push_back(
            {FindingCode::ContainerChecksum, std::nullopt, std::string(kBadChecksum)});
    }
    return findings;
}

// Nothing of the old file is kept: the whole file is the encrypted card.
Result<Bytes> rewrap_mcx(ByteView /*file*/, ByteView card) { return mcx_encrypt(card); }

}  // namespace

constinit const CardFileFormat kMcxFormat{
    .name = "mcx",
    .title = "MCX",
    .max_length = kMcxFileSize,
    .recognises = is_mcx,
    .unwrap = unwrap_mcx,
    .also_read = "an MCX card (.mcx)",
    .written_as = "mcx",
    .extensions = "mcx",
    .write_card = mcx_encrypt,
    .verify = verify_mcx,
    .rewrap = rewrap_mcx,
    .remade = "compute the MCX checksum again and encrypt the file again",
};

}  // namespace quorvix::ps1
