#pragma once

// What the platform files of the OS module share: the system's Env and the
// parts that are the same on every platform. Not for use outside them.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os.h"

namespace quorvix::os {

// The failure of a call as an error number (errno, or one chosen for the
// case): the one way the platform files turn an error number into OsError.
[[nodiscard]] inline std::unexpected<OsError> os_fail(int errnum) {
    return std::unexpected(OsError{errnum});
}

// ENOENT and ENOTDIR: nothing stands at the path.
[[nodiscard]] inline bool is_not_found(int errnum) { return errnum == ENOENT || errnum == ENOTDIR; }

// A buffer of `size` bytes for a bounded read; ENOMEM when it cannot be had.
[[nodiscard]] std::expected<ReadBytes, OsError> read_buffer(std::size_t size);

// The FileHead of a read of `got` bytes into `buffer`: `size`, the file's size
// by its metadata (a regular file's only), counts when the read filled the
// buffer; otherwise the read reached the end and its byte count is the length.
[[nodiscard]] FileHead file_head(ReadBytes buffer, std::size_t got,
                                 std::optional<std::uint64_t> size);

// What read_head reads of an open file that is not a regular file (a pipe,
// a FIFO, a device), from where it stands: each platform's own reads.
[[nodiscard]] std::expected<FileHead, OsError> read_stream(const File& file, std::size_t limit);

// Reads all of `bytes` at `offset` with read_at: false when the file ends
// first or the read fails.
[[nodiscard]] bool read_all_at(const File& file, std::uint64_t offset,
                               std::span<std::uint8_t> bytes);

// Reads one line from the C standard input stream, line feed included;
// nothing at end of input.
[[nodiscard]] std::expected<std::optional<std::string>, OsError> read_stdio_line();

// The system's calls (system_env): the reads are the functions of os.h, the
// rest each platform's file defines.
class SystemEnv final : public Env {
  public:
    std::expected<FileHead, OsError> read_head(const fs::path& path, std::size_t limit) override;
    std::expected<EntryKind, OsError> entry_kind(const fs::path& path) override;
    std::expected<FileStatus, OsError> followed_status(const fs::path& path) override;
    bool is_directory(const fs::path& path) override;
    std::expected<fs::path, OsError> canonical(const fs::path& path) override;
    std::expected<fs::path, OsError> current_dir() override;
    std::expected<void, OsError> create_directories(const fs::path& path) override;
    std::expected<EntryStatus, OsError> entry_status(const fs::path& path) override;
    unsigned current_umask() override;
    void random_bytes(std::span<std::uint8_t> out) override;
    std::expected<File, OsError> create_exclusive(const fs::path& path) override;
    std::expected<File, OsError> open_unnamed(const fs::path& dir) override;
    std::expected<void, OsError> link_unnamed(const File& file, const fs::path& to) override;
    std::expected<std::size_t, OsError> write_some(const File& file,
                                                   std::span<const std::uint8_t> content) override;
    std::expected<void, OsError> sync(const File& file) override;
    std::expected<void, OsError> set_mode(const File& file, unsigned mode) override;
    std::expected<void, OsError> rename_replacing(const fs::path& from,
                                                  const fs::path& to) override;
    std::expected<void, OsError> rename_refusing(const fs::path& from, const fs::path& to) override;
    std::expected<void, OsError> link(const fs::path& from, const fs::path& to) override;
    std::expected<void, OsError> sync_directory(const fs::path& dir) override;
    std::expected<void, OsError> remove_file(const fs::path& path) override;
    std::expected<void, OsError> remove_directory(const fs::path& path) override;
};

}  // namespace quorvix::os

namespace quorvix::os {

// What Terminal::open writes after raw mode: the alternate screen (the
// cursor's place saved), the cursor hidden.
inline constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// What undoes it: the default style, the cursor shown, the normal screen
// with the cursor back where it was.
inline constexpr std::string_view kLeaveScreen = "\x1b[m\x1b[?25h\x1b[?1049l";

}  // namespace quorvix::os
