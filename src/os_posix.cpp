/*
 * Implements the module's OS calls on POSIX, with some Linux extensions, in four groups: files and
 * paths, standard streams, serial ports, and the full-screen terminal. Most functions wrap a
 * system call, retry it after EINTR where it may wait, and turn errno into an OsError at once,
 * before another call can change it. File and SerialPort own their descriptors, so an early return
 * closes what was opened. The terminal part differs: signal handlers cannot reach an object, so
 * the saved settings, the open flag and the pipe's write end are globals shared by the handlers,
 * Terminal::open and the PosixTerminal it returns.
 */
#include <dirent.h>
#ifdef QUORVIX_ON_DEMAND
#include <dlfcn.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "os.h"
#include "os_internal.h"

namespace quorvix::os {

namespace {

// The result depends on where the mode came from: entry_kind and entry_status pass one from
// lstat(), so a link shows as Symlink, while followed_status passes one from stat(), which has
// already gone through the link. FIFOs, sockets and devices come out as Other.
EntryKind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return EntryKind::Regular;
    if (S_ISDIR(mode)) return EntryKind::Directory;
    if (S_ISLNK(mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

}  // namespace

// The text is copied into a string because a later strerror() may overwrite the buffer it
// returned.
std::string error_text(int errnum) { return std::strerror(errnum); }

// Paths as text.

namespace {

// A path's components for comparison: "/" for the root, then the non-empty
// names between separators, dropping "." except as the first component.
std::vector<std::string_view> components(const std::string& s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // The root is an entry of its own, so "/a" and "a" differ. With it in place a "." straight
    // after the root is dropped too: "/./a//b/" gives "/", "a", "b", while "./a" keeps its "." and
    // is not equal to "a".
    if (!s.empty() && s[0] == '/') out.emplace_back("/");
    while (i < s.size()) {
        while (i < s.size() && s[i] == '/') ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != '/') ++i;
        std::string_view part(s.data() + start, i - start);
        // Trailing separators leave an empty last part, which names nothing.
        if (part.empty()) continue;
        if (part == "." && !out.empty()) continue;
        out.push_back(part);
    }
    return out;
}

}  // namespace

// Works on the text alone, without asking the file system. "a//b/" loses its last slash, the name
// "b" is cut off, then both slashes before it go, leaving "a". A bare "b" gives "." and "/b" gives
// "/".
fs::path directory_of(const fs::path& path) {
    const std::string& s = path.native();
    std::size_t end = s.size();
    while (end > 1 && s[end - 1] == '/') --end;  // "dir/name/" names "name"
    if (end == 0) return ".";
    std::size_t slash = s.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    std::size_t dir_end = slash;
    while (dir_end > 0 && s[dir_end - 1] == '/') --dir_end;
    // Only separators stood before the name, so the directory is the root; an empty string would
    // name nothing.
    if (dir_end == 0) return "/";
    return s.substr(0, dir_end);
}

// Compares spelling, not files: links are not resolved and ".." is kept as a name, so "a/../b" and
// "b" are unequal even where they lead to the same file.
bool equal_as_paths(const fs::path& a, const fs::path& b) {
    return components(a.native()) == components(b.native());
}

namespace {

// Reads `limit` bytes at most from an open file. `st` is its metadata, or
// nothing when it has not been asked for: then it is asked for only when the
// read reaches the limit, the one case the file's own length is told from the
// bytes read by, and a card's read spares the call.
std::expected<FileHead, OsError> read_open_file(const File& file, std::optional<struct stat> st,
                                                std::size_t limit) {
    auto buffer = read_buffer(limit);
    if (!buffer) return std::unexpected(buffer.error());
    std::size_t got = 0;
    // One read() may return fewer bytes than asked for, as a pipe often does, so the loop goes on
    // until the buffer is full or read() returns 0 at the end.
    while (got < limit) {
        const ssize_t n = ::read(file.fd(), buffer->data() + got, limit - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A read that stopped short of the limit has met the end, and its count is the length. With a
    // limit of 4096, a file of 300 bytes needs no fstat(), while one of 10000 fills the buffer and
    // gets its length from here.
    if (!st && got == limit) {
        st.emplace();
        if (::fstat(file.fd(), &*st) != 0) return os_fail(errno);
    }
    // Stays empty for pipes and devices, whose st_size does not tell how much can be read;
    // file_head() then takes the byte count as the length.
    std::optional<std::uint64_t> size;
    if (st && S_ISREG(st->st_mode) && st->st_size >= 0)
        size = static_cast<std::uint64_t>(st->st_size);
    return file_head(std::move(*buffer), got, size);
}

// Opens first and asks for the metadata through the descriptor, so both concern the same file even
// if the path is renamed or replaced in between.
std::expected<std::pair<File, struct stat>, OsError> open_for_reading(const fs::path& path,
                                                                      int flags) {
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (!file.is_open()) return os_fail(errno);
    struct stat st{};
    // The error number is read before `file` is destroyed, so its close() cannot change what is
    // reported.
    if (::fstat(file.fd(), &st) != 0) return os_fail(errno);
    return std::pair{std::move(file), st};
}

}  // namespace

// Goes without metadata up front, leaving read_open_file to ask only if needed. A directory opens
// here without an error and fails at the first read() instead.
std::expected<FileHead, OsError> read_head(const fs::path& path, std::size_t limit) {
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.is_open()) return os_fail(errno);
    return read_open_file(file, std::nullopt, limit);
}

// Has three outcomes: the head of a regular file, an empty optional for a FIFO, device or other
// special file, and an error. A directory counts as an error, EISDIR, the number read() would give
// for it.
std::expected<std::optional<FileHead>, OsError> read_regular_head(const fs::path& path,
                                                                  std::size_t limit) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; a regular file
    // reads the same either way.
    auto opened = open_for_reading(path, O_NONBLOCK);
    if (!opened) return std::unexpected(opened.error());
    const struct stat& st = opened->second;
    if (S_ISDIR(st.st_mode)) return os_fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return std::optional<FileHead>{};
    auto head = read_open_file(opened->first, st, limit);
    if (!head) return std::unexpected(head.error());
    return std::optional<FileHead>{std::move(*head)};
}

// Opens without O_NONBLOCK, so a FIFO waits here for a writer.
std::expected<OpenedFile, OsError> open_file(const fs::path& path) {
    auto opened = open_for_reading(path, 0);
    if (!opened) return std::unexpected(opened.error());
    const struct stat& st = opened->second;
    OpenedFile out{std::move(opened->first), std::nullopt};
    // The length doubles as the mark of a regular file: read_opened() reads from offset 0 when it
    // is set and from the current position through read_stream() when it is not.
    if (S_ISREG(st.st_mode) && st.st_size >= 0)
        out.regular_length = static_cast<std::uint64_t>(st.st_size);
    return out;
}

// Reading moves the file's position, so a second call goes on where the first stopped.
std::expected<FileHead, OsError> read_stream(const File& file, std::size_t limit) {
    return read_open_file(file, std::nullopt, limit);
}

// False covers a range that is not in the cache, one that runs past the end of the file, and a
// failed read. Where the system cannot answer without waiting, the range is read the ordinary way,
// which may wait for the disk.
bool read_cached_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
#ifdef RWF_NOWAIT
    // RWF_NOWAIT fails with EAGAIN, or reads less, when the page cache does
    // not hold the range.
    iovec into{bytes.data(), bytes.size()};
    for (;;) {
        const ssize_t n = ::preadv2(file.fd(), &into, 1, static_cast<off_t>(offset), RWF_NOWAIT);
        // A short count is a miss: when 4096 bytes are asked for and only 1024 are cached, the
        // result is false although part of `bytes` has been overwritten.
        if (n >= 0) return static_cast<std::size_t>(n) == bytes.size();
        if (errno == EINTR) continue;
        if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) return false;
        break;  // a kernel or file system that cannot tell
    }
#endif
    return read_all_at(file, offset, bytes);
}

// pread() leaves the file's position alone, so calls at different offsets do not disturb each
// other or a read_stream() on the same file. A count below bytes.size() means the file ended
// there; an offset at or past the end gives 0.
std::expected<std::size_t, OsError> read_at(const File& file, std::uint64_t offset,
                                            std::span<std::uint8_t> bytes) {
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.fd(), bytes.data() + got, bytes.size() - got,
                                  static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Does not follow a link at the end of the path, so a link whose target is gone is still a
// Symlink. A missing entry is an answer, NotFound, rather than an error.
std::expected<EntryKind, OsError> entry_kind(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (is_not_found(errno)) return EntryKind::NotFound;
        return os_fail(errno);
    }
    return kind_of(st.st_mode);
}

std::expected<void, OsError> write_stdout(std::string_view text) {
    // One write(2) for the whole text: the C stream would copy a line-buffered
    // text byte by byte looking for line ends.
    if (std::fflush(stdout) != 0) return os_fail(errno != 0 ? errno : EIO);
    // write() may take only part of the text; what it took is cut from the front and the rest is
    // tried again.
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Follows links, and answers false for each failure of stat(), so a directory that cannot be
// reached looks the same as none.
bool is_directory(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// realpath() needs each component to exist, so a path yet to be created fails with ENOENT.
std::expected<fs::path, OsError> canonical(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return os_fail(errno);
    fs::path out(resolved);
    // Given a null buffer, realpath() allocates the result with malloc(), and the caller has to
    // free it.
    std::free(resolved);
    return out;
}

std::expected<fs::path, OsError> current_dir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    if (ec) return os_fail(ec.value());
    return p;
}

// A directory that exists already is no error, so the call can be repeated.
std::expected<void, OsError> create_directories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return os_fail(ec.value());
    return {};
}

// Returns bare names, without `path` in front, in whatever order the file system hands them out.
std::expected<std::vector<fs::path>, OsError> list_directory(const fs::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return os_fail(errno);
    std::vector<fs::path> names;
    for (;;) {
        // readdir() returns null both at the end and on failure and sets errno only for the
        // latter, so errno must be cleared before each call.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // Kept before closedir(), which may set errno itself.
            int saved = errno;
            ::closedir(dir);
            if (saved != 0) return os_fail(saved);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

// A variable set to nothing gives an empty string, and one that is not set gives no value.
std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void prepare_colour_output() {}

std::expected<std::optional<std::string>, OsError> read_stdin_line() { return read_stdio_line(); }

// Resetting the descriptor makes a second close harmless; without that, it could close an
// unrelated file that has since been given the same number.
void File::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// O_EXCL makes the check and the creation one step: an existing name fails with EEXIST, even if it
// is a dangling link. The file starts with access for its owner at most; set_mode can widen it
// later.
std::expected<File, OsError> SystemEnv::create_exclusive(const fs::path& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return os_fail(errno);
    return File(fd);
}

namespace {

// Whether /proc/self/fd is there, through which an unnamed file gets its
// name: a system without /proc cannot name one.
bool can_name_unnamed_files() {
    // Asked once and kept for the life of the program.
    static const bool kCan = ::access("/proc/self/fd", X_OK) == 0;
    return kCan;
}

}  // namespace

std::expected<File, OsError> SystemEnv::open_unnamed(const fs::path& dir) {
    // Checked before opening: a file that link_unnamed could not name would be written for
    // nothing. The number is the one create_unnamed also reports for file systems without such
    // files.
    if (!can_name_unnamed_files()) return os_fail(EOPNOTSUPP);
    // Without O_EXCL, so that linkat may give it a name.
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return os_fail(errno);
    return File(fd);
}

std::expected<void, OsError> SystemEnv::link_unnamed(const File& file, const fs::path& to) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
    // The entry under /proc/self/fd is a symbolic link, so AT_SYMLINK_FOLLOW is needed to link the
    // open file itself. An existing `to` is refused with EEXIST, not replaced.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return os_fail(errno);
    return {};
}

// May write less than `content`; write_all calls it again with what is left.
std::expected<std::size_t, OsError> SystemEnv::write_some(const File& file,
                                                          std::span<const std::uint8_t> content) {
    for (;;) {
        const ssize_t n = ::write(file.fd(), content.data(), content.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return os_fail(errno);
    }
}

// Covers the file's content and metadata. A new or renamed entry for it belongs to the directory,
// which sync_directory flushes.
std::expected<void, OsError> SystemEnv::sync(const File& file) {
    if (::fsync(file.fd()) != 0) return os_fail(errno);
    return {};
}

// fchmod() is not subject to the umask, so the mode is set exactly as given.
std::expected<void, OsError> SystemEnv::set_mode(const File& file, unsigned mode) {
    if (::fchmod(file.fd(), static_cast<mode_t>(mode)) != 0) return os_fail(errno);
    return {};
}

// The swap is atomic: whoever opens `to` finds either the old file or the new one. Both paths have
// to be on the same file system, else it fails with EXDEV.
std::expected<void, OsError> SystemEnv::rename_replacing(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return os_fail(errno);
    return {};
}

std::expected<void, OsError> SystemEnv::rename_refusing(const fs::path& from, const fs::path& to) {
    constexpr unsigned kRenameNoReplace = 1;  // RENAME_NOREPLACE of <linux/fs.h>
    // Called by number, so the C library need not have a wrapper for it. An existing `to` gives
    // EEXIST; a kernel without the call gives ENOSYS, and a file system without the flag EINVAL.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), kRenameNoReplace) !=
        0)
        return os_fail(errno);
    return {};
}

std::expected<void, OsError> SystemEnv::link(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return os_fail(errno);
    return {};
}

std::expected<void, OsError> Env::rename_noreplace(const fs::path& from, const fs::path& to) {
    auto renamed = rename_refusing(from, to);
    if (renamed) return {};
    // Only the two answers that mean "not supported" lead on to the link() way. The others, EEXIST
    // among them, are the caller's result.
    if (renamed.error().errnum != EINVAL && renamed.error().errnum != ENOSYS) return renamed;

    // No RENAME_NOREPLACE here: link() refuses an existing name just the same.
    if (auto linked = link(from, to); !linked) return linked;
    // The file is in place under its new name; a failure to drop the old name
    // leaves a second link to the same complete content, nothing worse.
    (void)remove_file(from);
    return {};
}

// Makes created, renamed or removed entries of `dir` last through a crash, which syncing the file
// alone does not promise.
std::expected<void, OsError> SystemEnv::sync_directory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_fail(errno);
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    // Some file systems cannot sync a directory and say EINVAL; that is let through as success.
    // errno was saved above because close() may change it.
    if (rc != 0 && saved != EINVAL) return os_fail(saved);
    return {};
}

std::expected<void, OsError> SystemEnv::remove_file(const fs::path& path) {
    if (::unlink(path.c_str()) != 0) return os_fail(errno);
    return {};
}

std::expected<void, OsError> SystemEnv::remove_directory(const fs::path& path) {
    if (::rmdir(path.c_str()) != 0) return os_fail(errno);
    return {};
}

// A missing entry gives a default EntryStatus, not an error. The mask keeps the permission bits
// with setuid, setgid and sticky and drops the file type: 0100644 becomes 0644.
std::expected<EntryStatus, OsError> SystemEnv::entry_status(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (is_not_found(errno)) return EntryStatus{};
        return os_fail(errno);
    }
    return EntryStatus{kind_of(st.st_mode), static_cast<unsigned>(st.st_mode) & 07777u};
}

// Follows links, so a link whose target is missing gives the default FileStatus, just like a path
// with nothing there. The last field counts the hard links to the file.
std::expected<FileStatus, OsError> followed_status(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (is_not_found(errno)) return FileStatus{};
        return os_fail(errno);
    }
    return FileStatus{kind_of(st.st_mode), static_cast<unsigned>(st.st_mode) & 07777u,
                      static_cast<std::uint64_t>(st.st_nlink)};
}

unsigned SystemEnv::current_umask() {
    // umask() can only be read by setting it; the program has one thread.
    mode_t old = ::umask(0);
    ::umask(old);
    return static_cast<unsigned>(old);
}

// Has no way to report failure: it fills `out` completely or an exception from std::random_device
// leaves it.
void SystemEnv::random_bytes(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // getrandom() may deliver fewer bytes than asked for when the request is large or a signal
    // interrupts it.
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Reached when getrandom() fails for good, as on a kernel without it. The fallback goes on
    // from `done`, keeps the bytes already there, and takes the low 8 bits of each number drawn.
    if (done < out.size()) {
        std::random_device device;
        for (; done < out.size(); ++done) out[done] = static_cast<std::uint8_t>(device());
    }
}

}  // namespace quorvix::os

// Serial ports.

namespace quorvix::os {

namespace {

int fd_of(const SerialPort& port) { return static_cast<int>(port.handle()); }

// termios takes speeds as constants whose values need not equal the rate, hence the table. A rate
// that is not listed gives no value, which set_serial_speed reports as EINVAL.
std::optional<speed_t> speed_constant(unsigned baud) {
    struct Speed {
        unsigned baud;
        speed_t constant;
    };
    static constexpr Speed kSpeeds[] = {
        {1200, B1200},       {2400, B2400},       {4800, B4800},     {9600, B9600},
        {19200, B19200},     {38400, B38400},     {57600, B57600},   {115200, B115200},
        {230400, B230400},   {460800, B460800},   {500000, B500000}, {921600, B921600},
        {1000000, B1000000}, {2000000, B2000000},
    };
    for (const Speed& s : kSpeeds) {
        if (s.baud == baud) return s.constant;
    }
    return std::nullopt;
}

// Natural order: ttyUSB2 before ttyUSB10.
bool name_before(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::size_t digits = s.size();
        while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
        return std::pair{s.substr(0, digits),
                         s.size() - digits == 0 ? 0UL : std::stoul(s.substr(digits))};
    };
    return split(a) < split(b);
}

}  // namespace

// Like File::close, resets the handle so that a second call, or the destructor after a move, does
// nothing.
void SerialPort::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

// Sets raw mode with 8 data bits, no parity, one stop bit and no flow control. The speed is left
// as it was found, so set_serial_speed has to follow where it matters.
std::expected<SerialPort, OsError> open_serial(const std::string& name) {
    // O_NONBLOCK so that the open does not wait for a carrier; reads wait in poll().
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return os_fail(errno);
    // From here the port owns the descriptor, and the error returns below close it.
    SerialPort port(fd);
    struct termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return os_fail(errno);
    ::cfmakeraw(&tio);
    // The character size is a field of several bits, so CSIZE is cleared before CS8 is put in.
    // CLOCAL ignores the modem's control lines and CREAD turns the receiver on.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read takes what has arrived and does not wait for more; the waiting is left
    // to poll() in read_serial.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return os_fail(errno);
    return port;
}

std::expected<void, OsError> set_serial_speed(const SerialPort& port, unsigned baud) {
    std::optional<speed_t> speed = speed_constant(baud);
    if (!speed) return os_fail(EINVAL);
    // The current settings are fetched and only the speeds replaced, which keeps the raw mode set
    // by open_serial.
    struct termios tio{};
    if (::tcgetattr(fd_of(port), &tio) != 0) return os_fail(errno);
    if (::cfsetispeed(&tio, *speed) != 0 || ::cfsetospeed(&tio, *speed) != 0) return os_fail(errno);
    if (::tcsetattr(fd_of(port), TCSANOW, &tio) != 0) return os_fail(errno);
    return {};
}

// Returns as soon as some bytes are there, not when `out` is full; 0 means the time ran out. `out`
// must not be empty, since a read of zero bytes returns 0, which is taken for a hang-up.
std::expected<std::size_t, OsError> read_serial(const SerialPort& port, std::span<std::uint8_t> out,
                                                std::chrono::milliseconds timeout) {
    // A fixed deadline keeps interruptions from stretching the wait: with a timeout of 500 ms and
    // a signal after 200, the next poll() gets about 300. Once the deadline has passed the wait is
    // 0, which still picks up bytes already there.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        struct pollfd p{fd_of(port), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return os_fail(errno);
        }
        if (ready == 0) return 0;
        // poll() can also wake for a hang-up or an error alone. When input is still pending along
        // with a hang-up, POLLIN is set and the bytes are read first.
        if ((p.revents & POLLIN) == 0) return os_fail((p.revents & POLLNVAL) != 0 ? EBADF : EIO);
        const ssize_t n = ::read(fd_of(port), out.data(), out.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return os_fail(errno);
        }
        // Readable with nothing to read: the other end hung up.
        if (n == 0) return os_fail(EIO);
        return static_cast<std::size_t>(n);
    }
}

// Returns once the driver has accepted all the bytes, which may be before they have left the wire.
std::expected<void, OsError> write_serial(const SerialPort& port,
                                          std::span<const std::uint8_t> bytes) {
    // The limit holds for each wait, not for the whole call: as long as the port takes some bytes
    // within 2 seconds, a long write may last much longer.
    constexpr int kWriteWaitMs = 2000;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_of(port), bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return os_fail(errno);
        struct pollfd p{fd_of(port), POLLOUT, 0};
        const int ready = ::poll(&p, 1, kWriteWaitMs);
        // An interrupted wait falls through both checks and goes back to write().
        if (ready < 0 && errno != EINTR) return os_fail(errno);
        if (ready == 0 || (ready > 0 && (p.revents & POLLOUT) == 0)) return os_fail(EIO);
    }
    return {};
}

std::expected<void, OsError> set_serial_line(const SerialPort& port, SerialLine line, bool raised) {
    int bits = line == SerialLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    // TIOCMBIS and TIOCMBIC set or clear just the bits in the mask, so the other line keeps its
    // state.
    if (::ioctl(fd_of(port), raised ? TIOCMBIS : TIOCMBIC, &bits) != 0) return os_fail(errno);
    return {};
}

// Drops bytes received but not yet read; output still waiting to be sent is not touched.
void discard_serial_input(const SerialPort& port) { (void)::tcflush(fd_of(port), TCIFLUSH); }

std::vector<std::string> list_serial_ports() {
    // USB serial adapters, USB modems (most Arduino boards, the Pico),
    // on-board UARTs of small boards and Bluetooth serial links. The legacy
    // ttyS* ports exist on most PCs whether anything is wired to them or not.
    static constexpr std::string_view kPrefixes[] = {"ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
    std::vector<std::string> names;
    DIR* dir = ::opendir("/dev");
    if (dir == nullptr) return names;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        for (std::string_view prefix : kPrefixes) {
            // Something has to follow the prefix, so an entry called just "rfcomm" is not taken
            // for a port.
            if (name.starts_with(prefix) && name.size() > prefix.size()) {
                names.emplace_back(name);
                break;
            }
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), name_before);
    for (std::string& name : names) name.insert(0, "/dev/");
    return names;
}

LocalTime local_time_now() {
    const std::time_t now = std::time(nullptr);
    struct tm t{};
    ::localtime_r(&now, &t);
    // struct tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 is January
    // 2025.
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

#ifdef QUORVIX_ON_DEMAND
// The library is left open, because the returned pointer is good only while it stays loaded.
Result<void*> library_function(const char* library, const char* symbol) {
    // A library opened before is found among those loaded, not opened again.
    void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(::dlerror());
    ::dlerror();
    // A symbol's value may itself be null, so null alone does not prove a failure. The dlerror()
    // call before this clears any older message, and the one after it tells whether this lookup
    // failed.
    void* function = ::dlsym(handle, symbol);
    if (const char* error = ::dlerror(); error != nullptr) return fail(error);
    if (function == nullptr) return fail(std::string(symbol) + ": no such function");
    return function;
}
#endif

}  // namespace quorvix::os

// --- The terminal of a full-screen program ----------------------------------

namespace quorvix::os {

namespace {

// What the signal handlers need while a terminal is open: its settings
// before raw mode, and the pipe that wakes read() on SIGWINCH.
volatile std::sig_atomic_t g_screen_open = 0;
// Read by leave_screen(), also from a signal handler, so it must be filled in before g_screen_open
// is set.
termios g_saved_termios{};
// The write end of the pipe, -1 while no terminal is open. It must be valid before the SIGWINCH
// handler is installed and closed only after that handler is gone.
int g_resize_pipe_write = -1;

// The signals that end the program, whose handlers restore the terminal first.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Writes all of `bytes` to standard output with write() alone: safe in a
// signal handler. Gives up on an error.
void write_raw(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Takes the terminal back to how open() found it. Async-signal-safe.
void leave_screen() noexcept {
    write_raw(kLeaveScreen);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

// Restores the terminal, then lets the signal end the program in the default way, so the parent
// process sees it was ended by that signal. It uses only calls allowed in a signal handler.
extern "C" void on_ending_signal(int signal_number) {
    if (g_screen_open != 0) {
        g_screen_open = 0;
        leave_screen();
    }
    // The default action, taken when this handler returns (the signal is
    // blocked until then).
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

extern "C" void on_window_change(int /*signal_number*/) {
    // The handler may run between a failed call and the code that reads its errno, so it must
    // leave errno as it was.
    const int saved_errno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = ::write(g_resize_pipe_write, &byte, 1);
    errno = saved_errno;
}

// Takes the error number as a value, so the caller reads errno before the strings are built.
Error terminal_error(std::string_view doing, int errnum) {
    return Error(error_text(errnum)).context(std::string(doing));
}

class PosixTerminal final : public Terminal {
  public:
    // Takes over the pipe's read end and the actions to put back; the write end stays in
    // g_resize_pipe_write for the handler.
    PosixTerminal(int resize_read, std::array<struct sigaction, 4> old_actions)
        : resize_read_(resize_read), old_actions_(old_actions) {}
    // A copy would close the same pipe and restore the same terminal a second time.
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    ~PosixTerminal() override {
        if (g_screen_open != 0) {
            g_screen_open = 0;
            leave_screen();
        }
        // The old handlers go back before the pipe is closed, or a SIGWINCH in between would write
        // to a closed descriptor.
        restore_actions(old_actions_);
        ::close(resize_read_);
        ::close(g_resize_pipe_write);
        g_resize_pipe_write = -1;
    }

    // The handlers of SIGWINCH and the ending signals, as `actions` held them.
    static void restore_actions(const std::array<struct sigaction, 4>& actions) {
        ::sigaction(SIGWINCH, &actions[0], nullptr);
        // Slot 0 belongs to SIGWINCH and the ending signals follow one place on: SIGINT in 1,
        // SIGTERM in 2, SIGHUP in 3. Terminal::open fills the array in the same order.
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            ::sigaction(kEndingSignals[i], &actions[i + 1], nullptr);
    }

    // Gives columns first, then rows. A terminal may answer with zeros when it does not know its
    // size, so such an answer is passed over and standard input is asked next.
    [[nodiscard]] std::pair<int, int> size() const override {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
            return {ws.ws_col, ws.ws_row};
        if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
            return {ws.ws_col, ws.ws_row};
        return {80, 24};  // what a terminal that tells nothing is taken to be
    }

    [[nodiscard]] Result<void> write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            // Standard output can be in non-blocking mode, set through another descriptor of the
            // same terminal. The write then waits without limit until there is room.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                (void)::poll(&out, 1, -1);
                continue;
            }
            if (n < 0) return std::unexpected(terminal_error("writing to the terminal", errno));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    // Waits for typed bytes or a window change, whichever comes first; a negative timeout waits
    // without end. A result with no bytes and `resized` false means the time ran out or some other
    // signal cut the wait short, so callers must expect it.
    [[nodiscard]] Result<Input> read(int timeout_ms) override {
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {resize_read_, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR)
            return std::unexpected(terminal_error("waiting for the terminal", errno));
        Input input;
        // A signal that interrupted the wait has written to the pipe already.
        std::array<char, 64> wakeups{};
        while (::read(resize_read_, wakeups.data(), wakeups.size()) > 0) input.resized = true;
        // A hang-up or an error is read as well, so that read() can say what happened; left alone,
        // it would make each later poll() return at once.
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::array<char, 4096> buffer{};
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n == 0) return fail("the terminal was closed");
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return std::unexpected(terminal_error("reading from the terminal", errno));
            if (n > 0) input.bytes.assign(buffer.data(), static_cast<std::size_t>(n));
        }
        return input;
    }

  private:
    int resize_read_;
    std::array<struct sigaction, 4> old_actions_;
};

}  // namespace

// The order matters: whatever the handlers use is stored before they are installed, and they are
// installed before the terminal is changed. Failures before raw mode leave the terminal as it was.
Result<std::unique_ptr<Terminal>> Terminal::open() {
    if (!stdio_is_terminal()) return fail("standard input and output are not both a terminal");
    if (g_screen_open != 0) return fail("the terminal's screen is in use already");
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return std::unexpected(terminal_error("reading the terminal's settings", errno));
    std::array<int, 2> pipe_fds{};
    if (::pipe2(pipe_fds.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(terminal_error("making the terminal's resize pipe", errno));
    // Stored only when no step before the handlers can fail any more.
    g_saved_termios = saved;
    g_resize_pipe_write = pipe_fds[1];

    std::array<struct sigaction, 4> old_actions{};
    struct sigaction action{};
    sigemptyset(&action.sa_mask);
    // System calls that a window change interrupts are resumed where the system allows it. poll()
    // is not among them, so read() still wakes up.
    action.sa_flags = SA_RESTART;
    action.sa_handler = on_window_change;
    ::sigaction(SIGWINCH, &action, &old_actions[0]);
    // Until g_screen_open is set, this handler leaves the terminal alone and just ends the
    // program.
    action.sa_handler = on_ending_signal;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &old_actions[i + 1]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (old_actions[i + 1].sa_handler != SIG_IGN)
            ::sigaction(kEndingSignals[i], &action, nullptr);
    }

    // Raw mode: bytes as they are typed, no echo, no signals from keys,
    // output as it is written; each read waits for one byte.
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Set before the mode changes, so a signal arriving right after tcsetattr() still restores the
    // terminal. One arriving just before it puts back settings that are already in force.
    g_screen_open = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        // Saved first, because the clean-up below may change errno.
        const int errnum = errno;
        g_screen_open = 0;
        PosixTerminal::restore_actions(old_actions);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        g_resize_pipe_write = -1;
        return std::unexpected(terminal_error("setting the terminal's raw mode", errnum));
    }
    // From here the object's destructor undoes everything: the screen, the settings, the handlers
    // and both ends of the pipe. The failed write below relies on that.
    auto terminal = std::make_unique<PosixTerminal>(pipe_fds[0], old_actions);
    if (auto written = terminal->write(kEnterScreen); !written)
        return std::unexpected(std::move(written).error());
    return terminal;
}

}  // namespace quorvix::os
