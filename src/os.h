#pragma once

// The one module that talks to the operating system: file reads and writes,
// metadata, renames, the terminal test, the environment. Everything else in
// the program is a pure function over bytes and text, or a command handler
// that calls these. os_posix.cpp implements it for POSIX systems; a Windows
// implementation goes beside it as os_win32.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bytes.h"
#include "error.h"

namespace quorvix::os {

namespace fs = std::filesystem;

// The allocator of read buffers. Its resize() leaves new bytes as they are
// rather than zeroing them: a read buffer is filled by the read at once, and
// zeroing a card's worth of bytes first would cost a one-card run as much as
// parsing it. A buffer of a page or more starts on a page boundary: the
// system copies a file into one faster than into memory that starts
// elsewhere (by 10% to 2.75 times for a card, by the x86-64 processor), and
// a plain allocation of a card's size lands just past a boundary or wherever
// the heap has room.
// Memory of `bytes` bytes (a page or more) starting on a page boundary; the
// block given back last is handed out again when it has the size asked for.
// A command that reads card after card then reads each into the same pages:
// a fresh block of a card's size is mapped from the system and faulted in
// page by page, which costs more than the read (std::bad_alloc when there is
// no memory).
[[nodiscard]] void* take_page_block(std::size_t bytes);
// Releases a block of take_page_block, or keeps it for the next request.
void give_back_page_block(void* at, std::size_t bytes) noexcept;

template <class T>
struct ReadAllocator : std::allocator<T> {
    static constexpr std::size_t kPageSize = 4096;

    template <class U>
    struct rebind {
        using other = ReadAllocator<U>;
    };
    ReadAllocator() = default;
    template <class U>
    explicit ReadAllocator(const ReadAllocator<U>& /*other*/) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        if (n * sizeof(T) < kPageSize) return std::allocator<T>::allocate(n);
        return static_cast<T*>(take_page_block(n * sizeof(T)));
    }
    void deallocate(T* at, std::size_t n) noexcept {
        if (n * sizeof(T) < kPageSize) {
            std::allocator<T>::deallocate(at, n);
        } else {
            give_back_page_block(at, n * sizeof(T));
        }
    }

    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;  // default-initialised: left as it is
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// Bytes read from a file.
using ReadBytes = std::vector<std::uint8_t, ReadAllocator<std::uint8_t>>;

// The system's text for an error number ("No such file or directory").
[[nodiscard]] std::string error_text(int errnum);

// An error whose message is the system's text for `errnum`, with the number
// kept so that callers can tell a missing file from other failures.
struct OsError {
    int errnum = 0;
#ifdef _WIN32
    // The Windows error code (GetLastError) that `errnum` classifies; the
    // message is Windows' text for it. 0 when there is only `errnum`.
    unsigned long code = 0;
#endif
    // The system's text for this error.
    [[nodiscard]] std::string text() const;
    [[nodiscard]] Error to_error() const { return Error(text()); }
};
#ifndef _WIN32
inline std::string OsError::text() const { return error_text(errnum); }
#endif

// Paths and text. The program's text is UTF-8; a path made from it or shown
// through it is converted here. On POSIX systems both are the bytes
// unchanged. On Windows, where file names are UTF-16, the path is made from
// the UTF-8 text (never through the ANSI code page), and a name that is not
// valid UTF-16 comes back with U+FFFD in place of each unpaired surrogate.
#ifdef _WIN32
[[nodiscard]] fs::path to_path(std::string_view text);
[[nodiscard]] std::string path_string(const fs::path& path);
#else
[[nodiscard]] inline fs::path to_path(std::string_view text) { return fs::path(text); }
[[nodiscard]] inline std::string path_string(const fs::path& path) { return path.native(); }
#endif

// Paths as text, lexically: nothing here looks at the file system. On
// Windows both "/" and "\" separate, and a drive ("C:") or network
// ("\\server") prefix belongs to the path's root.

// The directory part of `path`; "." when it has none ("dir/name/" names
// "name"). On Windows a drive-relative "C:card.srm" lies in "C:", drive C's
// current directory.
[[nodiscard]] fs::path directory_of(const fs::path& path);

// True when both paths are equal component by component: "a//b/" is "a/b"
// and "a/./b" is "a/b", but "./a" is not "a" and ".." is not resolved. On
// Windows the case of a drive letter does not count.
[[nodiscard]] bool equal_as_paths(const fs::path& a, const fs::path& b);

// The start of a file and the file's length. The read stops at end of file
// or at its limit; only when it stopped at the limit can `length` exceed
// bytes.size(): for a regular file it is then the size in the open file's
// metadata (never less than what was read), for anything else (a pipe, a
// device) the number of bytes read.
struct FileHead {
    ReadBytes bytes;
    std::uint64_t length = 0;
};

// Reads at most `limit` bytes from the start of whatever `path` names: a pipe
// or FIFO is read until its writer closes it or the limit is reached. A
// buffer of `limit` bytes is allocated whatever the file's size, so the limit
// is meant to be small; an allocation that fails is ENOMEM. The error is the
// bare system message; the caller adds its context ("reading {}").
[[nodiscard]] std::expected<FileHead, OsError> read_head(const fs::path& path, std::size_t limit);

// Like read_head, but reads only a regular file. The file is opened without
// blocking (opening a FIFO that has no writer would wait for one), and its
// metadata decides: a directory fails as reading one does (EISDIR on POSIX,
// access denied on Windows); any other kind of file (a FIFO, a device such as
// /dev/null or NUL, a pipe) yields nothing, unread.
[[nodiscard]] std::expected<std::optional<FileHead>, OsError> read_regular_head(
    const fs::path& path, std::size_t limit);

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

// The names of a directory's entries (without "." and ".."), in the order the
// system returns them.
[[nodiscard]] std::expected<std::vector<fs::path>, OsError> list_directory(const fs::path& path);

// The value of an environment variable as stored (bytes), or nothing when unset.
[[nodiscard]] std::optional<std::string> get_env(const char* name);

// True when standard input is a terminal. On Windows: a console, or the
// pseudo-terminal pipe of an MSYS2 or Cygwin terminal (mintty).
[[nodiscard]] bool stdin_is_terminal();

// True when standard output is a terminal (on Windows, as for standard
// input: a console or an MSYS2/Cygwin pseudo-terminal pipe).
[[nodiscard]] bool stdout_is_terminal();

// True when standard error is a terminal, as for standard output.
[[nodiscard]] bool stderr_is_terminal();

// Makes escape sequences written to standard output take effect as colour,
// before the first is written: on Windows it turns on the console's virtual
// terminal processing while the process runs; elsewhere, and for output
// that is no console, it does nothing.
void prepare_colour_output();

// Reads one line from standard input, line terminator included. Nothing when
// the input ended before any character.
[[nodiscard]] std::expected<std::optional<std::string>, OsError> read_stdin_line();

#ifdef _WIN32
// The process's arguments, taken from Windows as UTF-16 and converted to
// UTF-8, the program's own path first. An unpaired surrogate is kept as the
// three bytes of its code point, which no UTF-8 check accepts, so that the
// command line refuses the argument instead of guessing at it.
[[nodiscard]] std::vector<std::string> command_line_arguments();

// Sets the standard streams up for a console program that speaks UTF-8:
// binary mode (a line end is "\n", as on other systems, and a Ctrl+Z byte is
// data) and, while the process runs, UTF-8 as the console's output code page,
// so that box drawing and Japanese titles show.
void prepare_standard_streams();
#endif

// Writes all of `text` to standard output at once, after whatever the C
// stream holds; the error is the system's (EPIPE for a closed pipe, ENOSPC).
[[nodiscard]] std::expected<void, OsError> write_stdout(std::string_view text);

// --- Files written through a temporary name -------------------------------
//
// On Windows a File holds a C runtime descriptor over the file's handle.
// Windows has no file without a name: create_unnamed and link_unnamed fail
// with EOPNOTSUPP. create_exclusive sets FILE_ATTRIBUTE_TEMPORARY; both renames clear it
// (FILE_ATTRIBUTE_NORMAL) before MoveFileExW, with MOVEFILE_REPLACE_EXISTING
// or without, and set it again when the move fails; sync is FlushFileBuffers.
// Windows has no permission bits and no directory flush: set_mode and
// sync_directory do nothing, entry_status reports 0666 for a file and the
// umask is 0. A read-only file is refused by the replacing move itself.

// An open file descriptor, closed (errors ignored) when the object goes away.
class File {
  public:
    File() = default;
    explicit File(int fd) : fd_(fd) {}
    File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { close(); }

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }
    void close();

  private:
    int fd_ = -1;
};

// A file open for reading, and its length when it is a regular file.
struct OpenedFile {
    File file;
    std::optional<std::uint64_t> regular_length;
};

// Opens whatever `path` names for reading, as read_head opens it (a FIFO
// waits for its writer). The error is the bare system message.
[[nodiscard]] std::expected<OpenedFile, OsError> open_file(const fs::path& path);

// What read_head reads of the file `opened` opened: a regular file from its
// start, wherever read_at left its position; anything else as read_head
// reads it, from where it stands.
[[nodiscard]] std::expected<FileHead, OsError> read_opened(const OpenedFile& opened,
                                                           std::size_t limit);

// Like read_at, for a caller that would rather read a whole file at once
// than piece by piece from the disk: true when all of `bytes` was read, and
// read from what the system holds in memory; false when a part of it would
// have had to come from the disk (nothing useful is read then), lies past
// the end, or fails. Where the system cannot tell what it holds (Windows, a
// file system without the test), it reads as read_at does.
[[nodiscard]] bool read_cached_at(const File& file, std::uint64_t offset,
                                  std::span<std::uint8_t> bytes);

// Reads into `bytes` from byte `offset` of `file` on, as far as the file's
// end: the number of bytes read, fewer than bytes.size() only when the file
// ends first. Where the file's position is left differs by system.
[[nodiscard]] std::expected<std::size_t, OsError> read_at(const File& file, std::uint64_t offset,
                                                          std::span<std::uint8_t> bytes);

// What stands at a path, without following a final symbolic link, with its
// permission bits (07777). `kind` is NotFound (mode 0) for ENOENT and ENOTDIR.
struct EntryStatus {
    EntryKind kind = EntryKind::NotFound;
    unsigned mode = 0;
};

// What a path leads to, following symbolic links (stat): never Symlink, and
// NotFound for a link that leads nowhere. `links` is the file's number of
// hard links. On Windows a device (NUL, CON) or a pipe is Other, and `links`
// is nNumberOfLinks.
struct FileStatus {
    EntryKind kind = EntryKind::NotFound;
    unsigned mode = 0;
    std::uint64_t links = 0;
};
[[nodiscard]] std::expected<FileStatus, OsError> followed_status(const fs::path& path);

// The calls through which files are written (safe_file and what writes
// through it), as an interface in the manner of leveldb's Env: the program
// uses the system's (system_env), and the tests one that fails or interrupts
// chosen calls (testing/faulty_env.h). Each virtual call is one call of the
// system (one write(), one rename()); the others are built from them here.
class Env {
  public:
    Env() = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;
    virtual ~Env() = default;

    // As the functions of the same names above.
    [[nodiscard]] virtual std::expected<FileHead, OsError> read_head(const fs::path& path,
                                                                     std::size_t limit) = 0;
    [[nodiscard]] virtual std::expected<EntryKind, OsError> entry_kind(const fs::path& path) = 0;
    [[nodiscard]] virtual std::expected<FileStatus, OsError> followed_status(
        const fs::path& path) = 0;
    [[nodiscard]] virtual bool is_directory(const fs::path& path) = 0;
    [[nodiscard]] virtual std::expected<fs::path, OsError> canonical(const fs::path& path) = 0;
    [[nodiscard]] virtual std::expected<fs::path, OsError> current_dir() = 0;
    [[nodiscard]] virtual std::expected<void, OsError> create_directories(const fs::path& path) = 0;

    // What stands at a path, without following a final symbolic link (lstat).
    [[nodiscard]] virtual std::expected<EntryStatus, OsError> entry_status(
        const fs::path& path) = 0;

    // The process's file-creation mask.
    [[nodiscard]] virtual unsigned current_umask() = 0;

    // Fills `out` with bytes from the system's random source.
    virtual void random_bytes(std::span<std::uint8_t> out) = 0;

    // Creates a new file for reading and writing with mode 0600, failing with
    // EEXIST when anything (a dangling link included) already has that name.
    [[nodiscard]] virtual std::expected<File, OsError> create_exclusive(const fs::path& path) = 0;

    // Creates a file without a name in the directory `dir`, for reading and
    // writing with mode 0600 (Linux's O_TMPFILE): it vanishes when closed
    // unless link_unnamed has given it a name, so a process that dies leaves
    // nothing behind. EOPNOTSUPP where the system or the file system cannot
    // make one or give it a name later (no O_TMPFILE, no /proc/self/fd;
    // always on Windows); a kernel older than O_TMPFILE says EISDIR, some
    // file systems EINVAL, which count as EOPNOTSUPP; any other error is the
    // directory's (ENOENT, EACCES, ENOSPC, ...).
    [[nodiscard]] std::expected<File, OsError> create_unnamed(const fs::path& dir);

    // The one call of create_unnamed, its error as the system gives it.
    [[nodiscard]] virtual std::expected<File, OsError> open_unnamed(const fs::path& dir) = 0;

    // Gives a file made by create_unnamed the name `to`, in the directory it
    // was made in (linkat through /proc/self/fd), failing with EEXIST when
    // anything (a dangling link included) already has that name.
    [[nodiscard]] virtual std::expected<void, OsError> link_unnamed(const File& file,
                                                                    const fs::path& to) = 0;

    // Writes every byte, repeating short writes (write_some); a write that
    // takes none is ENOSPC.
    [[nodiscard]] std::expected<void, OsError> write_all(const File& file,
                                                         std::span<const std::uint8_t> content);

    // One write of the start of `content`: the number of bytes taken.
    [[nodiscard]] virtual std::expected<std::size_t, OsError> write_some(
        const File& file, std::span<const std::uint8_t> content) = 0;

    // Flushes the file's data and metadata to stable storage (fsync).
    [[nodiscard]] virtual std::expected<void, OsError> sync(const File& file) = 0;

    // Sets the file's permission bits (fchmod).
    [[nodiscard]] virtual std::expected<void, OsError> set_mode(const File& file,
                                                                unsigned mode) = 0;

    // Renames `from` to `to`, atomically replacing whatever file `to` names (a
    // symbolic link at `to` is itself replaced, not the file it points to).
    [[nodiscard]] virtual std::expected<void, OsError> rename_replacing(const fs::path& from,
                                                                        const fs::path& to) = 0;

    // Renames `from` to `to`, failing with EEXIST when `to` exists. Uses
    // renameat2(RENAME_NOREPLACE) (rename_refusing); where the file system
    // does not offer it, links `to` to the file and then removes `from`,
    // which refuses to replace as well.
    [[nodiscard]] std::expected<void, OsError> rename_noreplace(const fs::path& from,
                                                                const fs::path& to);

    // The rename of rename_noreplace: EINVAL or ENOSYS where the file system
    // or the system has no rename that refuses to replace.
    [[nodiscard]] virtual std::expected<void, OsError> rename_refusing(const fs::path& from,
                                                                       const fs::path& to) = 0;

    // Gives the file `from` the second name `to` (link), failing with EEXIST
    // when `to` exists; EOPNOTSUPP on Windows, whose moves refuse by themselves.
    [[nodiscard]] virtual std::expected<void, OsError> link(const fs::path& from,
                                                            const fs::path& to) = 0;

    // Flushes a directory's entries (a rename within it) to stable storage. A
    // file system that cannot sync directories (EINVAL) counts as success.
    [[nodiscard]] virtual std::expected<void, OsError> sync_directory(const fs::path& dir) = 0;

    // Removes a file name (unlink).
    [[nodiscard]] virtual std::expected<void, OsError> remove_file(const fs::path& path) = 0;

    // Removes an empty directory (rmdir); one that holds anything stays
    // (ENOTEMPTY).
    [[nodiscard]] virtual std::expected<void, OsError> remove_directory(const fs::path& path) = 0;
};

// The system's calls.
[[nodiscard]] Env& system_env();

// --- Serial ports, time -----------------------------------------------------
//
// A serial port is opened raw: 8 data bits, no parity, one stop bit, no flow
// control, no echo, no line editing, DTR and RTS raised. On POSIX systems the
// name is a device path ("/dev/ttyUSB0"); on Windows a port name ("COM3",
// "\\.\COM10"), to which the "\\.\" prefix is added when missing.

// An open serial port, closed when the object goes away.
class SerialPort {
  public:
    SerialPort() = default;
    explicit SerialPort(std::intptr_t handle) : handle_(handle) {}
    SerialPort(SerialPort&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() { close(); }

    // The descriptor (POSIX) or the HANDLE (Windows), -1 when closed.
    [[nodiscard]] std::intptr_t handle() const { return handle_; }
    [[nodiscard]] bool is_open() const { return handle_ != -1; }
    void close();

  private:
    std::intptr_t handle_ = -1;
};

[[nodiscard]] std::expected<SerialPort, OsError> open_serial(const std::string& name);

// Sets the line's speed; EINVAL for a speed the system has no setting for.
[[nodiscard]] std::expected<void, OsError> set_serial_speed(const SerialPort& port, unsigned baud);

// Reads what has arrived, up to out.size() bytes, waiting at most `timeout`
// for the first byte: 0 when nothing came. A port whose device went away (a
// hang-up, an unplugged adapter) fails, with EIO when the system gives no
// error of its own.
[[nodiscard]] std::expected<std::size_t, OsError> read_serial(const SerialPort& port,
                                                              std::span<std::uint8_t> out,
                                                              std::chrono::milliseconds timeout);

// Writes every byte; a device that takes none within about 2 s fails (EIO).
[[nodiscard]] std::expected<void, OsError> write_serial(const SerialPort& port,
                                                        std::span<const std::uint8_t> bytes);

// Raises or drops a modem control line. A port without them (a
// pseudo-terminal) fails with ENOTTY or EINVAL, which callers may ignore.
enum class SerialLine { Dtr, Rts };
[[nodiscard]] std::expected<void, OsError> set_serial_line(const SerialPort& port, SerialLine line,
                                                           bool raised);

// Drops whatever has arrived and not been read.
void discard_serial_input(const SerialPort& port);

// The serial ports present, by name as open_serial takes them, sorted:
// USB and ACM adapters (/dev/ttyUSB*, /dev/ttyACM*, ...) on Linux, COMn on
// Windows.
[[nodiscard]] std::vector<std::string> list_serial_ports();

void sleep_for(std::chrono::milliseconds duration);

// A monotonic clock for rates and timeouts.
[[nodiscard]] std::chrono::steady_clock::time_point monotonic_now();

// The local date and time, for names of files made now.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
[[nodiscard]] LocalTime local_time_now();

// --- The terminal of a full-screen program ----------------------------------

// Whether standard input and output are both terminals.
[[nodiscard]] bool stdio_is_terminal();

// The terminal a full-screen program runs on: standard input and output.
// open() puts it in raw mode (no echo, no line editing, no signals from keys:
// Ctrl-C arrives as 0x03; on Windows the console's virtual-terminal
// processing for output and ENABLE_VIRTUAL_TERMINAL_INPUT for input, so that
// keys arrive as the same escape sequences), switches to the alternate screen
// and hides the cursor. Everything it changed is restored when the object
// goes away, and also on SIGINT, SIGTERM and SIGHUP (POSIX: from the signal
// handler, async-signal-safely, before the signal's default action is taken
// again) and on Ctrl-Break or the console window closing (Windows). One may
// be open at a time.
//
// The class is an interface so that a program's loop can be tested with a
// terminal of its own; open() returns the system's.
class Terminal {
  public:
    struct Input {
        std::string bytes;     // what was typed (possibly empty on timeout)
        bool resized = false;  // whether the window's size changed meanwhile
    };

    [[nodiscard]] static Result<std::unique_ptr<Terminal>> open();

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    virtual ~Terminal();

    // Columns, rows.
    [[nodiscard]] virtual std::pair<int, int> size() const = 0;

    // Writes all of `bytes`.
    [[nodiscard]] virtual Result<void> write(std::string_view bytes) = 0;

    // Waits up to timeout_ms (-1: without end) for input, and returns what
    // came: the bytes read, possibly none, and whether the window was resized
    // meanwhile (SIGWINCH through a self-pipe on POSIX, WINDOW_BUFFER_SIZE_EVENT
    // on Windows, whose KEY_EVENT records become the UTF-8 bytes of their
    // characters). Fails when the terminal has gone (end of input).
    [[nodiscard]] virtual Result<Input> read(int timeout_ms) = 0;

  protected:
    Terminal() = default;
};

#ifdef QUORVIX_ON_DEMAND
// The address of the function `symbol` in the shared library `library` (the
// file name the system's search finds, "libpng16.so.16"), which is opened at
// the first call and stays open. In a dynamic Linux build the libraries only
// some commands need are reached this way (on_demand.h) instead of being
// loaded, and every function they use resolved, at the start of every run.
// Fails with the loader's message. Static and Windows builds link those
// libraries into the program and have no use for this.
[[nodiscard]] Result<void*> library_function(const char* library, const char* symbol);
#endif

}  // namespace quorvix::os
