#include "ps1/formats/raw_save.h"

#include <string>
#include <string_view>

namespace quorvix::ps1 {

bool is_raw_save(ByteView content) {
    return blocks_after(content, 0) != 0 && has_title_magic(content, 0);
}

Result<ReadSave> read_raw_save(ByteView content) {
    if (!is_raw_save(content)) return std::unexpected(not_a("raw"));
    return ReadSave{from_blocks(content, {}, false), {}};
}

Bytes to_raw_save(const SingleSave& save) { return save.blocks; }

namespace {

constexpr auto kWriteRawSave = [](const SingleSave& save) -> Result<Bytes> {
    return to_raw_save(save);
};
constexpr auto kRawSaveFileName = [](std::string_view name) { return safe_file_name(name); };

}  // namespace

constinit const CardFileFormat kRawSaveFormat{
    .name = "raw-save",
    .title = "raw save",
    .single_save = true,
    .max_length = kMaxSaveData,
    .recognises = is_raw_save,
    .unwrap = unwrap_save<read_raw_save>,
    .also_read = "a raw save (blocks of 8192 bytes starting with SC)",
    .written_as = "raw",
    .write_save = kWriteRawSave,
    .file_name = kRawSaveFileName,
    .carries_name = false,
};

}  // namespace quorvix::ps1
