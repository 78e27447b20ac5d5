#include "ps1/formats/raw_save.h"

namespace quorvix::ps1 {

bool is_raw_save(ByteView content) {
    return blocks_after(content, 0) != 0 && has_title_magic(content, 0);
}

Result<ReadSave> read_raw_save(ByteView content) {
    if (!is_raw_save(content)) return std::unexpected(not_a("raw"));
    return ReadSave{from_blocks(content, {}, false), {}};
}

Bytes to_raw_save(const SingleSave& save) { return save.blocks; }

}  // namespace quorvix::ps1
