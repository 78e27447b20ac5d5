#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os.h"

namespace quorvix::os {

std::string error_text(int errnum) { return std::strerror(errnum); }

std::expected<Bytes, OsError> read_file_raw(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(OsError{errno});
    Bytes out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            return std::unexpected(OsError{saved});
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

Result<Bytes> read_file(const fs::path& path) {
    auto bytes = read_file_raw(path);
    if (!bytes) return std::unexpected(bytes.error().to_error());
    return std::move(*bytes);
}

std::expected<EntryKind, OsError> entry_kind(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return EntryKind::NotFound;
        return std::unexpected(OsError{errno});
    }
    if (S_ISREG(st.st_mode)) return EntryKind::Regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
    if (S_ISLNK(st.st_mode)) return EntryKind::Symlink;
    return EntryKind::Other;
}

bool is_directory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<fs::path, OsError> canonical(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(OsError{errno});
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

std::expected<fs::path, OsError> current_dir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    if (ec) return std::unexpected(OsError{ec.value()});
    return p;
}

std::expected<void, OsError> create_directories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return std::unexpected(OsError{ec.value()});
    return {};
}

std::expected<void, OsError> write_file_in_place(const fs::path& path, std::string_view content) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(OsError{errno});
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int saved = errno;
            ::close(fd);
            return std::unexpected(OsError{saved});
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(OsError{errno});
    return {};
}

std::expected<std::vector<fs::path>, OsError> list_directory(const fs::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(OsError{errno});
    std::vector<fs::path> names;
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            int saved = errno;
            ::closedir(dir);
            if (saved != 0) return std::unexpected(OsError{saved});
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    return names;
}

std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::expected<std::optional<std::string>, OsError> read_stdin_line() {
    std::string line;
    for (;;) {
        errno = 0;
        int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin)) {
                int saved = errno != 0 ? errno : EIO;
                std::clearerr(stdin);
                return std::unexpected(OsError{saved});
            }
            break;
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(line)};
}

}  // namespace quorvix::os
