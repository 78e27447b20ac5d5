#pragma once

// What the platform files of the OS module share: the state behind
// os::testing and the parts that are the same on every platform. Not for use
// outside them.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os.h"

namespace quorvix::os::faults {

// The injected error number for this call of `op`, or 0 to go ahead. Costs
// one load and one branch while nothing is armed.
[[nodiscard]] int injected(testing::Op op);

// Fills `out` from the test's random source and returns true, or returns
// false when none is set.
[[nodiscard]] bool take_random(std::span<std::uint8_t> out);

}  // namespace quorvix::os::faults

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

// Reads one line from the C standard input stream, line feed included;
// nothing at end of input.
[[nodiscard]] std::expected<std::optional<std::string>, OsError> read_stdio_line();

}  // namespace quorvix::os

namespace quorvix::os {

// What Terminal::open writes after raw mode: the alternate screen (the
// cursor's place saved), the cursor hidden.
inline constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// What undoes it: the default style, the cursor shown, the normal screen
// with the cursor back where it was.
inline constexpr std::string_view kLeaveScreen = "\x1b[m\x1b[?25h\x1b[?1049l";

}  // namespace quorvix::os
