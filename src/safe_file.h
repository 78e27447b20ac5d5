#pragma once

// Writing card files so that a crash or an error never leaves half a file:
// the new content goes to a freshly created temporary file in the target's
// own directory (".tmp" and six random letters or digits), which is flushed
// to disk and then renamed onto the target in one step; the directory is
// flushed after the rename. Whatever fails, the temporary file is removed
// before the call returns, and the target holds its old content.
//
// A replaced file keeps its permission bits; a new file gets 0666 less the
// umask. A target with no write permission bit at all is not replaced. A
// symbolic link at the target is itself replaced by the new file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

namespace quorvix {

namespace fs = std::filesystem;

inline constexpr std::string_view kTempPrefix = ".tmp";
inline constexpr std::size_t kTempRandomChars = 6;
inline constexpr std::size_t kMaxTempAttempts = 65536;

// Makes `target` hold exactly `content`, created if absent, replaced if
// present. `creation_context` is the error's context line when the temporary
// file cannot be created ("creating temporary copy file").
[[nodiscard]] Result<void> write_temp_then_persist(const fs::path& target,
                                                   std::span<const std::uint8_t> content,
                                                   std::string_view creation_context);

// Rewrites a card in place (creates it when absent).
[[nodiscard]] Result<void> replace_file_atomically(const fs::path& target,
                                                   std::span<const std::uint8_t> content);

// Creates `target`; refuses with "output already exists: {}" when anything
// (a file, a directory, a link even dangling) is already there.
[[nodiscard]] Result<void> write_output_atomically(const fs::path& target,
                                                   std::span<const std::uint8_t> content);

// Makes `backup` an exact copy of `source`, replacing an earlier regular file
// there; refuses a directory, link or other non-regular entry at `backup`.
[[nodiscard]] Result<void> backup_file_atomically(const fs::path& source, const fs::path& backup);

// Creates `target` through a temporary file whose final rename refuses to
// replace anything, so a file that appeared meanwhile is never overwritten.
[[nodiscard]] Result<void> create_new_file_atomically(const fs::path& target,
                                                      std::span<const std::uint8_t> content);

// True when both paths name the same file: equal component by component
// ("a//b/" is "a/b", "a/./b" is "a/b", but "./a" is not "a" and ".." is not
// resolved), or both exist and resolve to the same canonical path.
[[nodiscard]] bool same_file(const fs::path& a, const fs::path& b);

// The path as text for messages, safe to write to a terminal: its name as
// text (text::visible), controls shown as pictures and sequences that are not
// valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string display_path(const fs::path& path);

// The display form in double quotes, with backslashes and double quotes
// escaped by a backslash.
[[nodiscard]] std::string quoted_path(const fs::path& path);

}  // namespace quorvix
