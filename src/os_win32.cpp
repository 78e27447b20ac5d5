// The OS module for Windows. Every file call goes through the wide (UTF-16)
// API with the path's own wide name; text crosses into and out of the program
// as UTF-8. Errors keep the Windows error code for their message and carry the
// errno value that the rest of the program tests (ENOENT, EEXIST, ...).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "os.h"
#include "os_internal.h"

namespace quorvix::os {

namespace {

// The errno value that names the same kind of failure as a Windows error
// code, for callers that tell "not found" or "already exists" apart.
int errno_for(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

// A Windows error code as OsError: the one conversion of the codes.
OsError windows_error(DWORD code) { return OsError{errno_for(code), code}; }

// The failure of a Windows call, by default the calling thread's last error.
std::unexpected<OsError> win_fail(DWORD code = GetLastError()) {
    return std::unexpected(windows_error(code));
}

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD, or, with
// `keep_unpaired`, the three bytes of its own code point, which are not valid
// UTF-8, so that a later check can refuse the text.
std::string narrow(std::wstring_view w, bool keep_unpaired) {
    std::string out;
    out.reserve(w.size());
    auto put = [&](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        const auto unit = static_cast<char32_t>(w[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < w.size()) {
            const auto next = static_cast<char32_t>(w[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++i;
                continue;
            }
        }
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        put(surrogate && !keep_unpaired ? U'\uFFFD' : unit);
    }
    return out;
}

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
    std::wstring_view text(buffer, n);
    // The system's texts end with a line break.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    std::string out = narrow(text, false);
    LocalFree(buffer);
    return out;
}

// A handle closed when the object goes away.
class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (ok()) CloseHandle(h_);
    }
    [[nodiscard]] bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    [[nodiscard]] HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or directory for its metadata only, following links.
HANDLE open_for_metadata(const fs::path& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The attributes of what a path names, following links; nothing on failure.
std::optional<DWORD> followed_attributes(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attrs;
    Handle h(open_for_metadata(path));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.ok() || !GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    return info.dwFileAttributes;
}

// What stands at a path itself: a symbolic link or junction (any
// name-surrogate reparse point) is reported as a link.
std::expected<EntryKind, OsError> own_kind(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const OsError e = windows_error(GetLastError());
        if (is_not_found(e.errnum)) return EntryKind::NotFound;
        return std::unexpected(e);
    }
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        WIN32_FIND_DATAW data{};
        HANDLE find = FindFirstFileW(path.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            FindClose(find);
            if (IsReparseTagNameSurrogate(data.dwReserved0)) return EntryKind::Symlink;
        }
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
    if (attrs & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
    return EntryKind::Regular;
}

HANDLE open_for_reading(const fs::path& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads `limit` bytes at most from an open handle.
std::expected<FileHead, OsError> read_open_handle(HANDLE h, std::size_t limit) {
    auto buffer = read_buffer(limit);
    if (!buffer) return std::unexpected(buffer.error());
    std::size_t got = 0;
    while (got < limit) {
        const std::size_t left = limit - got;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(h, buffer->data() + got, chunk, &n, nullptr)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE) break;  // a pipe's writer has finished
            return win_fail(code);
        }
        if (n == 0) break;
        got += n;
    }
    std::optional<std::uint64_t> size;
    LARGE_INTEGER disk_size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &disk_size) && disk_size.QuadPart >= 0)
        size = static_cast<std::uint64_t>(disk_size.QuadPart);
    return file_head(std::move(*buffer), got, size);
}

HANDLE file_handle(const File& file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.fd())); }

// True when `path` is a file with the read-only attribute.
bool is_read_only_file(const fs::path& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY) != 0 &&
           (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Moves `from` onto `to`, as a temporary file is moved into place: its
// temporary attribute is cleared first (no move when that fails) and set
// again when the move fails, so a file left behind is still marked as one.
std::expected<void, OsError> move_temporary(const fs::path& from, const fs::path& to, DWORD flags) {
    if (!SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_NORMAL)) return win_fail();
    DWORD code = 0;
    // Windows refuses to replace a read-only file (ERROR_ACCESS_DENIED);
    // asking first gives that answer also where the file system underneath
    // would replace it anyway, as Wine's does for root.
    if ((flags & MOVEFILE_REPLACE_EXISTING) && is_read_only_file(to)) code = ERROR_ACCESS_DENIED;
    if (code == 0 && !MoveFileExW(from.c_str(), to.c_str(), flags)) code = GetLastError();
    if (code == 0) return {};
    (void)SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_TEMPORARY);
    return win_fail(code);
}

UINT g_saved_output_cp = 0;

void restore_console_output_cp() {
    if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
}

// The output console's mode before prepare_colour_output changed it.
DWORD g_saved_output_mode = 0;
bool g_output_mode_saved = false;

void restore_console_output_mode() {
    if (g_output_mode_saved) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), g_saved_output_mode);
}

// An MSYS2 or Cygwin terminal (mintty) hands its programs a named pipe whose
// name says so: "\msys-1888ae32e00d56aa-pty0-from-master".
bool is_msys_pty(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_PIPE) return false;
    constexpr std::size_t kMaxName = MAX_PATH;
    alignas(FILE_NAME_INFO) std::array<std::byte, sizeof(FILE_NAME_INFO) + kMaxName * sizeof(WCHAR)>
        buffer{};
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
    if (!GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(buffer.size())))
        return false;
    const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(WCHAR));
    const bool from_shell = name.starts_with(L"\\msys-") || name.starts_with(L"\\cygwin-");
    return from_shell && name.find(L"-pty") != std::wstring_view::npos;
}

bool is_terminal(HANDLE h) {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode)) return true;
    return is_msys_pty(h);
}

// One line from the console, read as UTF-16 so that any text the user types
// arrives intact. A line that begins with Ctrl+Z is the end of input.
std::expected<std::optional<std::string>, OsError> read_console_line(HANDLE in) {
    std::wstring line;
    std::array<wchar_t, 512> buffer{};
    for (;;) {
        DWORD got = 0;
        if (!ReadConsoleW(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return win_fail();
        if (got == 0) break;
        line.append(buffer.data(), got);
        if (line.back() == L'\n') break;
    }
    if (line.empty() || line.front() == L'\x1a') return std::optional<std::string>{};
    return std::optional<std::string>{narrow(line, true)};
}

}  // namespace

std::string error_text(int errnum) { return std::strerror(errnum); }

std::string OsError::text() const { return code != 0 ? system_message(code) : error_text(errnum); }

fs::path to_path(std::string_view text) { return fs::path(widen(text)); }

std::string path_string(const fs::path& path) { return narrow(path.native(), false); }

// Paths as text.

namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A path's components for comparison: the drive or network prefix (a drive
// letter in upper case), "\" for the root, then the non-empty names between
// separators of either kind, dropping "." except as the first component.
std::vector<std::wstring> components(const fs::path& path) {
    const std::wstring& s = path.native();
    std::vector<std::wstring> out;
    std::wstring prefix = path.root_name().native();
    if (prefix.size() == 2 && prefix[1] == L':' && prefix[0] >= L'a' && prefix[0] <= L'z')
        prefix[0] = static_cast<wchar_t>(prefix[0] - L'a' + L'A');
    for (wchar_t& c : prefix) {
        if (c == L'/') c = L'\\';
    }
    if (!prefix.empty()) out.push_back(prefix);
    std::size_t i = path.root_name().native().size();
    if (i < s.size() && is_separator(s[i])) out.emplace_back(L"\\");
    while (i < s.size()) {
        while (i < s.size() && is_separator(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_separator(s[i])) ++i;
        std::wstring_view part(s.data() + start, i - start);
        if (part.empty()) continue;
        if (part == L"." && !out.empty()) continue;
        out.emplace_back(part);
    }
    return out;
}

}  // namespace

fs::path directory_of(const fs::path& path) {
    const std::wstring& s = path.native();
    const std::size_t prefix = path.root_name().native().size();
    if (s.size() == prefix) return prefix == 0 ? fs::path(".") : path;
    std::size_t end = s.size();
    while (end > prefix + 1 && is_separator(s[end - 1])) --end;  // "dir\name\" names "name"
    std::size_t slash = end - 1;
    while (slash > prefix && !is_separator(s[slash])) --slash;
    if (!is_separator(s[slash])) return prefix == 0 ? fs::path(".") : fs::path(s.substr(0, prefix));
    std::size_t dir_end = slash;
    while (dir_end > prefix && is_separator(s[dir_end - 1])) --dir_end;
    if (dir_end == prefix) return s.substr(0, prefix + 1);  // the root: "\", "C:\"
    return s.substr(0, dir_end);
}

bool equal_as_paths(const fs::path& a, const fs::path& b) { return components(a) == components(b); }

std::vector<std::string> command_line_arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    args.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i], true));
    LocalFree(wide);
    return args;
}

void prepare_standard_streams() {
    (void)_setmode(_fileno(stdin), _O_BINARY);
    (void)_setmode(_fileno(stdout), _O_BINARY);
    (void)_setmode(_fileno(stderr), _O_BINARY);
    const UINT old_cp = GetConsoleOutputCP();
    if (old_cp != 0 && old_cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        // The code page belongs to the console, which outlives the program.
        g_saved_output_cp = old_cp;
        std::atexit(restore_console_output_cp);
    }
}

std::expected<FileHead, OsError> read_head(const fs::path& path, std::size_t limit) {
    Handle h(open_for_reading(path));
    if (!h.ok()) return win_fail();
    return read_open_handle(h.get(), limit);
}

std::expected<std::optional<FileHead>, OsError> read_regular_head(const fs::path& path,
                                                                  std::size_t limit) {
    // Opening does not wait on Windows (a busy pipe fails at once), and a
    // directory cannot be opened this way at all.
    Handle h(open_for_reading(path));
    if (!h.ok()) return win_fail();
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return std::optional<FileHead>{};
    auto head = read_open_handle(h.get(), limit);
    if (!head) return std::unexpected(head.error());
    return std::optional<FileHead>{std::move(*head)};
}

std::expected<OpenedFile, OsError> open_file(const fs::path& path) {
    HANDLE h = open_for_reading(path);
    if (h == INVALID_HANDLE_VALUE) return win_fail();
    std::optional<std::uint64_t> length;
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size) && size.QuadPart >= 0)
        length = static_cast<std::uint64_t>(size.QuadPart);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
    if (fd < 0) {
        CloseHandle(h);
        return os_fail(EMFILE);
    }
    return OpenedFile{File(fd), length};
}

std::expected<FileHead, OsError> read_stream(const File& file, std::size_t limit) {
    return read_open_handle(file_handle(file), limit);
}

bool read_cached_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    // Windows cannot be asked what its cache holds; its cache manager reads
    // ahead of small reads in large pieces.
    return read_all_at(file, offset, bytes);
}

std::expected<std::size_t, OsError> read_at(const File& file, std::uint64_t offset,
                                            std::span<std::uint8_t> bytes) {
    const HANDLE h = file_handle(file);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t left = bytes.size() - got;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        const std::uint64_t at = offset + got;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD n = 0;
        if (!ReadFile(h, bytes.data() + got, chunk, &n, &where)) {
            const DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) break;
            return win_fail(code);
        }
        if (n == 0) break;
        got += n;
    }
    return got;
}

std::expected<EntryKind, OsError> entry_kind(const fs::path& path) { return own_kind(path); }

std::expected<void, OsError> write_stdout(std::string_view text) {
    // Through the C stream, which knows how to reach a console.
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (written != text.size() || std::fflush(stdout) != 0) {
        const int errnum = errno != 0 ? errno : EIO;
        std::clearerr(stdout);
        return os_fail(errnum);
    }
    return {};
}

bool is_directory(const fs::path& path) {
    auto attrs = followed_attributes(path);
    return attrs && (*attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_regular_file(const fs::path& path) {
    auto attrs = followed_attributes(path);
    return attrs && (*attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::expected<fs::path, OsError> canonical(const fs::path& path) {
    Handle h(open_for_metadata(path));
    if (!h.ok()) return win_fail();
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleW(h.get(), name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return win_fail();
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(n + 1);
    }
    // "\\?\C:\dir" is "C:\dir", "\\?\UNC\server\share" is "\\server\share".
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name.replace(0, 8, L"\\\\");
    } else if (name.starts_with(L"\\\\?\\")) {
        name.erase(0, 4);
    }
    return fs::path(std::move(name));
}

std::expected<fs::path, OsError> current_dir() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return win_fail();
    std::wstring dir(n, L'\0');
    const DWORD got = GetCurrentDirectoryW(n, dir.data());
    if (got == 0 || got >= n) return win_fail();
    dir.resize(got);
    return fs::path(std::move(dir));
}

std::expected<void, OsError> create_directories(const fs::path& path) {
    if (path.empty() || os::is_directory(path)) return {};
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        if (auto made = os::create_directories(parent); !made) return made;
    }
    if (CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && os::is_directory(path)) return {};
    return win_fail(code);
}

std::expected<std::vector<fs::path>, OsError> list_directory(const fs::path& path) {
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((path / L"*").c_str(), &data);
    std::vector<fs::path> names;
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Only a drive's root can have no entries at all, not even "." and "..".
        if (code == ERROR_FILE_NOT_FOUND && os::is_directory(path)) return names;
        return win_fail(code);
    }
    for (;;) {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
        if (!FindNextFileW(find, &data)) {
            const DWORD code = GetLastError();
            FindClose(find);
            if (code != ERROR_NO_MORE_FILES) return win_fail(code);
            break;
        }
    }
    return names;
}

std::optional<std::string> get_env(const char* name) {
    const std::wstring wide_name = widen(name);
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
    value.resize(n);
    // Kept unpaired surrogates make the value fail the callers' UTF-8 check.
    return narrow(value, true);
}

bool stdin_is_terminal() { return is_terminal(GetStdHandle(STD_INPUT_HANDLE)); }

bool stdout_is_terminal() { return is_terminal(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool stderr_is_terminal() { return is_terminal(GetStdHandle(STD_ERROR_HANDLE)); }

void prepare_colour_output() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) return;
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 || g_output_mode_saved) return;
    // The mode belongs to the console, which outlives the program.
    if (SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        g_saved_output_mode = mode;
        g_output_mode_saved = true;
        std::atexit(restore_console_output_mode);
    }
}

std::expected<std::optional<std::string>, OsError> read_stdin_line() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode))
        return read_console_line(in);

    return read_stdio_line();
}

void File::close() {
    if (fd_ >= 0) {
        ::_close(fd_);  // closes the Windows handle as well
        fd_ = -1;
    }
}

std::expected<File, OsError> SystemEnv::create_exclusive(const fs::path& path) {
    // Shared for deletion, so that the open file can be moved onto its target.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win_fail();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
    if (fd < 0) {
        CloseHandle(h);
        (void)DeleteFileW(path.c_str());
        return os_fail(EMFILE);
    }
    return File(fd);
}

std::expected<File, OsError> SystemEnv::open_unnamed(const fs::path&) {
    return os_fail(EOPNOTSUPP);
}

std::expected<void, OsError> SystemEnv::link_unnamed(const File&, const fs::path&) {
    return os_fail(EOPNOTSUPP);
}

std::expected<std::size_t, OsError> SystemEnv::write_some(const File& file,
                                                          std::span<const std::uint8_t> content) {
    const DWORD chunk =
        content.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!WriteFile(file_handle(file), content.data(), chunk, &written, nullptr)) return win_fail();
    return written;
}

std::expected<void, OsError> SystemEnv::sync(const File& file) {
    if (!FlushFileBuffers(file_handle(file))) return win_fail();
    return {};
}

std::expected<void, OsError> SystemEnv::set_mode(const File&, unsigned) { return {}; }

std::expected<void, OsError> SystemEnv::rename_replacing(const fs::path& from, const fs::path& to) {
    return move_temporary(from, to, MOVEFILE_REPLACE_EXISTING);
}

std::expected<void, OsError> SystemEnv::rename_refusing(const fs::path& from, const fs::path& to) {
    return move_temporary(from, to, 0);
}

std::expected<void, OsError> SystemEnv::link(const fs::path&, const fs::path&) {
    return os_fail(EOPNOTSUPP);
}

// A move refuses to replace by itself: there is nothing to fall back on.
std::expected<void, OsError> Env::rename_noreplace(const fs::path& from, const fs::path& to) {
    return rename_refusing(from, to);
}

std::expected<void, OsError> SystemEnv::sync_directory(const fs::path&) { return {}; }

std::expected<void, OsError> SystemEnv::remove_file(const fs::path& path) {
    if (!DeleteFileW(path.c_str())) return win_fail();
    return {};
}

std::expected<void, OsError> SystemEnv::remove_directory(const fs::path& path) {
    if (!RemoveDirectoryW(path.c_str())) return win_fail();
    return {};
}

std::expected<EntryStatus, OsError> SystemEnv::entry_status(const fs::path& path) {
    auto kind = own_kind(path);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == EntryKind::NotFound) return EntryStatus{};
    return EntryStatus{*kind, *kind == EntryKind::Directory ? 0777u : 0666u};
}

std::expected<FileStatus, OsError> followed_status(const fs::path& path) {
    Handle h(open_for_metadata(path));
    if (!h.ok()) {
        const OsError e = windows_error(GetLastError());
        if (is_not_found(e.errnum)) return FileStatus{};
        return std::unexpected(e);
    }
    // A device (NUL, CON) or a pipe opens like a file but holds none.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) return FileStatus{EntryKind::Other, 0666u, 1};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return win_fail();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return FileStatus{EntryKind::Directory, 0777u, info.nNumberOfLinks};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return FileStatus{EntryKind::Other, 0666u, info.nNumberOfLinks};
    return FileStatus{EntryKind::Regular, 0666u, info.nNumberOfLinks};
}

unsigned SystemEnv::current_umask() { return 0; }

void SystemEnv::random_bytes(std::span<std::uint8_t> out) {
    if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0) {
        return;
    }
    std::random_device device;
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(device());
}

// Serial ports.

namespace {

HANDLE serial_handle(const SerialPort& port) { return reinterpret_cast<HANDLE>(port.handle()); }

// Reads return once anything has arrived, or after `read_ms` with nothing;
// writes give up after 2 s.
bool set_timeouts(HANDLE h, DWORD read_ms) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = std::clamp<DWORD>(read_ms, 1, MAXDWORD - 1);
    t.WriteTotalTimeoutConstant = 2000;
    return SetCommTimeouts(h, &t) != 0;
}

// COM10 and above open only as \\.\COM10; the prefix does no harm below.
std::wstring device_name(const std::string& name) {
    std::wstring wide = widen(name);
    if (!wide.starts_with(L"\\\\.\\")) wide.insert(0, L"\\\\.\\");
    return wide;
}

// "COM3" and the like: COM and a number.
bool is_com_name(std::wstring_view name) {
    if (name.size() < 4 || _wcsnicmp(name.data(), L"COM", 3) != 0) return false;
    return std::all_of(name.begin() + 3, name.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

}  // namespace

void SerialPort::close() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

std::expected<SerialPort, OsError> open_serial(const std::string& name) {
    HANDLE h = CreateFileW(device_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win_fail();
    SerialPort port(reinterpret_cast<std::intptr_t>(h));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return win_fail();
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(h, &dcb)) return win_fail();
    if (!set_timeouts(h, 1)) return win_fail();
    return port;
}

std::expected<void, OsError> set_serial_speed(const SerialPort& port, unsigned baud) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(serial_handle(port), &dcb)) return win_fail();
    dcb.BaudRate = baud;
    if (!SetCommState(serial_handle(port), &dcb)) return win_fail();
    return {};
}

std::expected<std::size_t, OsError> read_serial(const SerialPort& port, std::span<std::uint8_t> out,
                                                std::chrono::milliseconds timeout) {
    HANDLE h = serial_handle(port);
    if (!set_timeouts(h, static_cast<DWORD>(std::max<long long>(timeout.count(), 1))))
        return win_fail();
    DWORD got = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &got, nullptr)) return win_fail();
    return got;
}

std::expected<void, OsError> write_serial(const SerialPort& port,
                                          std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(serial_handle(port), bytes.data() + done,
                       static_cast<DWORD>(bytes.size() - done), &n, nullptr)) {
            return win_fail();
        }
        if (n == 0) return os_fail(EIO);
        done += n;
    }
    return {};
}

std::expected<void, OsError> set_serial_line(const SerialPort& port, SerialLine line, bool raised) {
    DWORD function = 0;
    if (line == SerialLine::Dtr) {
        function = raised ? SETDTR : CLRDTR;
    } else {
        function = raised ? SETRTS : CLRRTS;
    }
    if (!EscapeCommFunction(serial_handle(port), function)) {
        const DWORD code = GetLastError();
        // A port without modem control lines.
        if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED ||
            code == ERROR_INVALID_PARAMETER) {
            return std::unexpected(OsError{ENOTTY, code});
        }
        return win_fail(code);
    }
    return {};
}

void discard_serial_input(const SerialPort& port) {
    (void)PurgeComm(serial_handle(port), PURGE_RXCLEAR);
}

std::vector<std::string> list_serial_ports() {
    std::vector<wchar_t> buffer(1 << 16);
    for (;;) {
        const DWORD n = QueryDosDeviceW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n != 0) break;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= (1u << 24)) return {};
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::wstring> found;
    for (const wchar_t* p = buffer.data(); *p != L'\0'; p += std::wcslen(p) + 1) {
        if (is_com_name(p)) found.emplace_back(p);
    }
    std::sort(found.begin(), found.end(), [](const std::wstring& a, const std::wstring& b) {
        return std::pair{a.size(), a} < std::pair{b.size(), b};
    });
    std::vector<std::string> names;
    for (const std::wstring& name : found) names.push_back(narrow(name, false));
    return names;
}

LocalTime local_time_now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace quorvix::os

// --- The terminal of a full-screen program ----------------------------------

namespace quorvix::os {

namespace {

// The consoles' state before Terminal::open changed it, for the destructor
// and the console's control handler (which runs on a thread of its own).
struct SavedConsole {
    HANDLE in = nullptr, out = nullptr;
    DWORD in_mode = 0, out_mode = 0;
    UINT out_cp = 0;
};
SavedConsole g_saved_console;
std::atomic<bool> g_screen_open{false};

// Writes ASCII bytes to the console as they are.
void write_console_ascii(HANDLE out, std::string_view bytes) {
    DWORD written = 0;
    (void)WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Takes the consoles back to how open() found them, once.
void leave_console() {
    if (!g_screen_open.exchange(false)) return;
    write_console_ascii(g_saved_console.out, kLeaveScreen);
    SetConsoleMode(g_saved_console.in, g_saved_console.in_mode);
    SetConsoleMode(g_saved_console.out, g_saved_console.out_mode);
    if (g_saved_console.out_cp != 0) SetConsoleOutputCP(g_saved_console.out_cp);
}

// Ctrl-Break, the console window closing, the user logging off: the
// consoles are restored, then the next handler (the system's ends the
// process) runs. Ctrl-C arrives as a key, processed input being off.
BOOL WINAPI on_console_control(DWORD /*event*/) {
    leave_console();
    return FALSE;
}

Error console_error(std::string_view doing, DWORD code = GetLastError()) {
    return Error(system_message(code)).context(std::string(doing));
}

std::pair<int, int> window_size(HANDLE out) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out, &info)) return {80, 24};
    return {info.srWindow.Right - info.srWindow.Left + 1,
            info.srWindow.Bottom - info.srWindow.Top + 1};
}

class Win32Terminal final : public Terminal {
  public:
    Win32Terminal(HANDLE in, HANDLE out) : in_(in), out_(out), last_size_(window_size(out)) {}
    Win32Terminal(const Win32Terminal&) = delete;
    Win32Terminal& operator=(const Win32Terminal&) = delete;

    ~Win32Terminal() override {
        leave_console();
        SetConsoleCtrlHandler(on_console_control, FALSE);
    }

    [[nodiscard]] std::pair<int, int> size() const override { return window_size(out_); }

    [[nodiscard]] Result<void> write(std::string_view bytes) override {
        // As UTF-16, which the console takes whatever its code page.
        const std::wstring wide = widen(bytes);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 16384));
            if (!WriteConsoleW(out_, rest.data(), chunk, &written, nullptr))
                return std::unexpected(console_error("writing to the console"));
            if (written == 0) return fail("writing to the console: nothing was written");
            rest.remove_prefix(written);
        }
        return {};
    }

    [[nodiscard]] Result<Input> read(int timeout_ms) override {
        Input input;
        const DWORD wait =
            WaitForSingleObject(in_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
        if (wait == WAIT_FAILED) return std::unexpected(console_error("waiting for the console"));
        if (wait == WAIT_OBJECT_0) {
            std::array<INPUT_RECORD, 128> records{};
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &got))
                return std::unexpected(console_error("reading from the console"));
            std::wstring typed = std::exchange(high_surrogate_, std::wstring());
            for (DWORD i = 0; i < got; ++i) {
                const INPUT_RECORD& r = records[i];
                if (r.EventType == WINDOW_BUFFER_SIZE_EVENT) input.resized = true;
                if (r.EventType != KEY_EVENT) continue;
                const KEY_EVENT_RECORD& key = r.Event.KeyEvent;
                const wchar_t ch = key.uChar.UnicodeChar;
                // A character comes with its key going down; one typed as an
                // Alt+numpad code comes as Alt goes up.
                if (ch == 0 || (!key.bKeyDown && key.wVirtualKeyCode != VK_MENU)) continue;
                typed.append(std::max<WORD>(key.wRepeatCount, 1), ch);
            }
            // Half of a surrogate pair waits for the other half.
            if (!typed.empty() && typed.back() >= 0xD800 && typed.back() <= 0xDBFF) {
                high_surrogate_.assign(1, typed.back());
                typed.pop_back();
            }
            input.bytes = narrow(typed, false);
        }
        // The window can change its size without a buffer event (the
        // alternate screen follows the window).
        const auto now = window_size(out_);
        if (now != last_size_) input.resized = true;
        last_size_ = now;
        return input;
    }

  private:
    HANDLE in_;
    HANDLE out_;
    std::pair<int, int> last_size_;
    std::wstring high_surrogate_;
};

}  // namespace

Result<std::unique_ptr<Terminal>> Terminal::open() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD in_mode = 0, out_mode = 0;
    // A terminal of MSYS2 or Cygwin is a pipe, with no console modes to set.
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr ||
        out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &in_mode) ||
        !GetConsoleMode(out, &out_mode))
        return fail("standard input and output are not both a console");
    if (g_screen_open.load()) return fail("the console's screen is in use already");
    g_saved_console = {in, out, in_mode, out_mode, 0};

    const DWORD raw_in =
        (in_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                       ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT)) |
        ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_WINDOW_INPUT;
    if (!SetConsoleMode(in, raw_in))
        return std::unexpected(console_error("setting the console's input mode"));
    const DWORD vt_out = out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(out, vt_out)) {
        const DWORD code = GetLastError();
        SetConsoleMode(in, in_mode);
        return std::unexpected(console_error("setting the console's output mode", code));
    }
    const UINT cp = GetConsoleOutputCP();
    if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) g_saved_console.out_cp = cp;
    g_screen_open = true;
    SetConsoleCtrlHandler(on_console_control, TRUE);
    auto terminal = std::make_unique<Win32Terminal>(in, out);
    if (auto written = terminal->write(kEnterScreen); !written)
        return std::unexpected(std::move(written).error());
    return terminal;
}

}  // namespace quorvix::os
