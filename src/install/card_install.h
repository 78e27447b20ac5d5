#pragma once

// Writing a card into the emulator's saves directory: overwriting a card
// after backing it up, or creating a convention-named card that replaces
// nothing. Each write is read back and parsed before success is reported.
// Files are read and written through `env`, the system's unless a test gives
// its own.

#include <filesystem>

#include "error.h"
#include "install/emulator.h"
#include "os.h"
#include "ps1/card.h"
#include "safe_file.h"

namespace quorvix::install {

// The tests on an existing card before the question whether to replace it
// (check_replaceable): refuses a card that is not a regular file, and returns
// the warning about other hard links.
[[nodiscard]] Result<Warnings> check_target_before_asking(const std::filesystem::path& card);

// Reads a card just written and parses it: "reading {}", or "verifying {}"
// over the parse error. The bytes are not compared with anything.
[[nodiscard]] Result<void> verify_written_card(const std::filesystem::path& card,
                                               os::Env& env = os::system_env());

// replace_with_backup (backup.h), then the card read back and parsed as a raw card
// (verify_written_card).
[[nodiscard]] Result<std::filesystem::path> overwrite_with_backup(const std::filesystem::path& card,
                                                                  ByteView content,
                                                                  os::Env& env = os::system_env());

// A card created: the warnings of its write, and the outcome of reading it
// back (verify_written_card), to be reported after them.
struct CreatedCard {
    Warnings warnings;
    Result<void> verified;
};

// Creates `target` with `content` through a rename that refuses to replace,
// so a card that appeared meanwhile is never overwritten.
[[nodiscard]] Result<CreatedCard> create_new_card(const std::filesystem::path& target,
                                                  ByteView content,
                                                  os::Env& env = os::system_env());

// What stands at the target: true when something does (a dangling link
// included), false when nothing does; "checking {}" when that cannot be told.
[[nodiscard]] Result<bool> target_exists(const std::filesystem::path& target,
                                         os::Env& env = os::system_env());

}  // namespace quorvix::install
