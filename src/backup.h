#pragma once

// Backups: where they go and how they are made. A card in an emulator's
// saves directory is backed up beside itself under its name with
// ".quorvix-bak" appended: `install` keeps one such backup, replaced by the
// next, while `repair` never replaces one and numbers the later ones
// (".quorvix-bak.2", ".3", ...). What `write-card` finds on the physical card
// goes to a new dated file in the working directory. A backup is an exact
// copy or is not made, and the card is not touched when its backup fails.
// Every file is read and written through `env`, the system's unless a test
// gives its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "os.h"
#include "safe_file.h"

namespace quorvix {

namespace fs = std::filesystem;

// The card's file name with ".quorvix-bak" appended, in the same directory.
[[nodiscard]] fs::path backup_path(const fs::path& card);

// `first` for n = 1, else `first` with ".{n}" appended: "card.srm.quorvix-bak",
// "card.srm.quorvix-bak.2", ...
[[nodiscard]] fs::path numbered_backup_path(const fs::path& first, std::size_t n);

// "card-backup-20261220-135825.mcd", or with "-2" .. "-99" before the
// extension for the second and later backups of one second.
[[nodiscard]] std::string device_backup_name(const os::LocalTime& time, int attempt);

// What backup_file_atomically read from the source and found.
struct Backup {
    std::vector<std::uint8_t> content;
    Warnings warnings;
};

// Makes `backup` an exact copy of `source` (read through a symbolic link),
// replacing an earlier regular file there; refuses a directory, link or other
// non-regular entry at `backup`. A backup where none existed is created by
// the rename that refuses to replace. Returns the bytes copied.
[[nodiscard]] Result<Backup> backup_file_atomically(const fs::path& source, const fs::path& backup,
                                                    os::Env& env = os::system_env());

struct NamedBackup {
    fs::path path;  // the name the backup was given
    Backup backup;
};

// Makes an exact copy of `source` (read through a symbolic link) under the
// first of numbered_backup_path(first, 1), (first, 2), ... at which nothing
// exists, not even a dangling link: it never replaces anything, and a file
// that appears at the name chosen before the rename is kept while the next
// name is tried.
[[nodiscard]] Result<NamedBackup> backup_file_to_free_name(const fs::path& source,
                                                           const fs::path& first,
                                                           os::Env& env = os::system_env());

// Copies `card` to its backup path (the card's name with ".quorvix-bak"
// appended), then replaces it with `content` (through a symbolic link, and
// only while it still holds `started_from`, or what was backed up when that
// is not given). The card is not touched when the backup fails. Returns the
// backup path.
[[nodiscard]] Result<fs::path> replace_with_backup(
    const fs::path& card, std::span<const std::uint8_t> content,
    std::optional<std::span<const std::uint8_t>> started_from = std::nullopt,
    os::Env& env = os::system_env());

// replace_with_backup, but the backup replaces nothing: it goes to the first
// free one of the backup path, then that path with ".2", ".3", ...
// appended (backup_file_to_free_name), so that every backup made is kept.
[[nodiscard]] Result<fs::path> replace_with_new_backup(
    const fs::path& card, std::span<const std::uint8_t> content,
    std::optional<std::span<const std::uint8_t>> started_from = std::nullopt,
    os::Env& env = os::system_env());

// Keeps the physical card's content in a new file of the working directory,
// named by device_backup_name.
[[nodiscard]] Result<fs::path> write_device_backup(std::span<const std::uint8_t> content,
                                                   os::Env& env = os::system_env());

}  // namespace quorvix
