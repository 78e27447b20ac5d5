#include "ps1/formats/psx_save.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ps1/title.h"

namespace quorvix::ps1 {

namespace {

constexpr std::size_t kPsxNameWidth = 21;  // with its NUL
constexpr std::size_t kPsxTitleOffset = 0x15;
constexpr std::size_t kPsxTitleWidth = 33;  // with its NUL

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

}  // namespace

bool is_psx_save(ByteView content) {
    return blocks_after(content, kPsxHeaderSize) != 0 && has_title_magic(content, kPsxHeaderSize);
}

Result<ReadSave> read_psx_save(ByteView content) {
    if (!is_psx_save(content)) return std::unexpected(not_a("54-byte-header"));
    return ReadSave{
        from_blocks(content.subspan(kPsxHeaderSize), content.first(kPsxNameWidth), true), {}};
}

Bytes to_psx_save(const SingleSave& save) {
    Bytes out(kPsxHeaderSize, 0);
    const std::string name = stored_name(save.frame);
    std::ranges::copy(name, out.begin());
    const std::string title = ascii_title(save);
    std::ranges::copy(title, out.begin() + kPsxTitleOffset);
    out.insert(out.end(), save.blocks.begin(), save.blocks.end());
    return out;
}

namespace {

constexpr auto kWritePsx = [](const SingleSave& save) -> Result<Bytes> {
    return to_psx_save(save);
};
constexpr auto kPsxFileName = [](std::string_view name) { return safe_file_name(name) + ".psx"; };

}  // namespace

constinit const CardFileFormat kPsxSaveFormat{
    .name = "psx",
    .title = "PSX",
    .single_save = true,
    .max_length = kPsxHeaderSize + kMaxSaveData,
    .recognises = is_psx_save,
    .unwrap = unwrap_save<read_psx_save>,
    .also_read = "a PSX save (.psx/.mcb/.mcx/.pda)",
    .written_as = "psx",
    .extensions = "psx",
    .write_save = kWritePsx,
    .file_name = kPsxFileName,
};

}  // namespace quorvix::ps1
