#pragma once

// Reading a card file: every command reads its cards through read_card_file,
// which never reads more than kCardReadBound bytes, however large the file,
// device or pipe it is given.

#include <filesystem>

#include "error.h"
#include "os.h"

namespace quorvix {

// The first kCardReadBound bytes of `path` at most, and its real length (see
// os::FileHead). A failure, an allocation that fails included, is
// "reading {}" over the system's text.
[[nodiscard]] Result<os::FileHead> read_card_file(const std::filesystem::path& path);

}  // namespace quorvix
