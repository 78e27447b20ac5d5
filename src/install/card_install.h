#pragma once

// Writing a card into the emulator's saves directory: overwriting a card
// after backing it up, or creating a convention-named card that replaces
// nothing. Each write is read back and parsed before success is reported.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "error.h"
#include "install/emulator.h"
#include "ps1/card.h"
#include "safe_file.h"

namespace quorvix::install {

// The tests on an existing card before the question whether to replace it
// (check_replaceable): refuses a card that is not a regular file, and prints
// the warning about other hard links.
[[nodiscard]] Result<void> check_target_before_asking(const std::filesystem::path& card);

// Prints the emulator's advice for a multi-disc title on standard error.
void warn_multi_disc(std::string_view title, Emulator emu);

// Reads a card just written and parses it: "reading {}", or "verifying {}"
// over the parse error. The bytes are not compared with anything.
[[nodiscard]] Result<void> verify_written_card(const std::filesystem::path& card);

// Copies `card` to its backup path (the card's name with ".quorvix-bak"
// appended), then replaces it with `content` (through a symbolic link, and
// only while it still holds `started_from`, or what was backed up when that
// is not given). The card is not touched when the backup fails. Returns the
// backup path.
[[nodiscard]] Result<std::filesystem::path> replace_with_backup(
    const std::filesystem::path& card, ps1::ByteView content,
    std::optional<ps1::ByteView> started_from = std::nullopt);

// replace_with_backup, but the backup replaces nothing: it goes to the first
// free one of the backup path, then that path with ".2", ".3", ...
// appended (backup_file_to_free_name), so that every backup made is kept.
[[nodiscard]] Result<std::filesystem::path> replace_with_new_backup(
    const std::filesystem::path& card, ps1::ByteView content,
    std::optional<ps1::ByteView> started_from = std::nullopt);

// replace_with_backup, then the card read back and parsed as a raw card
// (verify_written_card).
[[nodiscard]] Result<std::filesystem::path> overwrite_with_backup(const std::filesystem::path& card,
                                                                  ps1::ByteView content);

// Creates `target` with `content` through a rename that refuses to replace,
// so a card that appeared meanwhile is never overwritten.
[[nodiscard]] Result<void> create_new_card(const std::filesystem::path& target,
                                           ps1::ByteView content);

// Puts `content` (read from `source`, holding `save_count` saves) at the
// convention-named `target` after the user confirms: a new card is created,
// an existing one is backed up and overwritten. Refuses when source and
// target are the same file, an existing target that is not a regular file,
// and without a terminal.
[[nodiscard]] Result<void> install_new_card(const std::filesystem::path& source,
                                            const std::filesystem::path& target,
                                            ps1::ByteView content, std::size_t save_count);

}  // namespace quorvix::install
