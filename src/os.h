#pragma once

// The one module that talks to the operating system: file reads and writes,
// metadata, renames, the terminal test, the environment. Everything else in
// the program is a pure function over bytes and text, or a command handler
// that calls these. os_posix.cpp implements it for POSIX systems; a Windows
// implementation goes beside it as os_win32.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvix::os {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The system's text for an error number ("No such file or directory").
[[nodiscard]] std::string error_text(int errnum);

// An error whose message is the system's text for `errnum`, with the number
// kept so that callers can tell a missing file from other failures.
struct OsError {
    int errnum = 0;
    [[nodiscard]] Error to_error() const { return Error(error_text(errnum)); }
};

// Reads a whole file. The error is the bare system message; the caller adds
// its context ("reading {}").
[[nodiscard]] Result<Bytes> read_file(const fs::path& path);

// Like read_file, but keeps the error number (for not-found tests).
[[nodiscard]] std::expected<Bytes, OsError> read_file_raw(const fs::path& path);

// What stands at a path, without following a final symbolic link.
enum class EntryKind { NotFound, Regular, Directory, Symlink, Other };
[[nodiscard]] std::expected<EntryKind, OsError> entry_kind(const fs::path& path);

// True when the path names an existing directory, following links.
[[nodiscard]] bool is_directory(const fs::path& path);

// True when the path names an existing regular file, following links.
[[nodiscard]] bool is_regular_file(const fs::path& path);

// The canonical absolute form of an existing path (links resolved).
[[nodiscard]] std::expected<fs::path, OsError> canonical(const fs::path& path);

[[nodiscard]] std::expected<fs::path, OsError> current_dir();

// Creates a directory and any missing parents; existing directories are fine.
[[nodiscard]] std::expected<void, OsError> create_directories(const fs::path& path);

// Creates or truncates a file and writes `content` to it in place (used only
// for the one-line saves-directory setting, never for cards).
[[nodiscard]] std::expected<void, OsError> write_file_in_place(const fs::path& path,
                                                               std::string_view content);

// The names of a directory's entries (without "." and ".."), in the order the
// system returns them.
[[nodiscard]] std::expected<std::vector<fs::path>, OsError> list_directory(const fs::path& path);

// The value of an environment variable as stored (bytes), or nothing when unset.
[[nodiscard]] std::optional<std::string> get_env(const char* name);

// True when standard input is a terminal.
[[nodiscard]] bool stdin_is_terminal();

// Reads one line from standard input, line terminator included. Nothing when
// the input ended before any character.
[[nodiscard]] std::expected<std::optional<std::string>, OsError> read_stdin_line();

}  // namespace quorvix::os
