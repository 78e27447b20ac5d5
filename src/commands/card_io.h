#pragma once

// What the command handlers share besides prompt.h's warnings: reading the
// raw card that copy and install move whole. Every command reads its
// cards through read_bounded (safe_file.h), which never reads more than
// ps1::kCardReadBound bytes, however large the file, device or pipe it is
// given.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"

namespace quorvix::commands {

struct RawCard {
    os::Bytes content;
    ps1::CardSummary summary;
};

// Reads the raw card that `role` ("copy", "install") moves whole, and parses
// it, printing its warnings. Anything else, a DexDrive file included (it must
// be converted first), is refused.
[[nodiscard]] Result<RawCard> read_raw_card(const std::filesystem::path& path,
                                            std::string_view role);

}  // namespace quorvix::commands
