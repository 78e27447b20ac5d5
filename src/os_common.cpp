#include "os_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>

namespace quorvix::os {

namespace {

constexpr std::align_val_t kPageAlignment{ReadAllocator<std::uint8_t>::kPageSize};

// The block given back last, kept for the next request of its size. The
// program reads from one thread.
struct KeptBlock {
    void* at = nullptr;
    std::size_t bytes = 0;
};
KeptBlock g_kept_block;

}  // namespace

void* take_page_block(std::size_t bytes) {
    if (g_kept_block.at != nullptr && g_kept_block.bytes == bytes) {
        return std::exchange(g_kept_block, KeptBlock{}).at;
    }
    return ::operator new(bytes, kPageAlignment);
}

void give_back_page_block(void* at, std::size_t bytes) noexcept {
    if (g_kept_block.at == nullptr) {
        g_kept_block = KeptBlock{at, bytes};
        return;
    }
    // The newer block is kept: the next read most likely asks for its size.
    const KeptBlock older = std::exchange(g_kept_block, KeptBlock{at, bytes});
    ::operator delete(older.at, older.bytes, kPageAlignment);
}

std::expected<ReadBytes, OsError> read_buffer(std::size_t size) {
    try {
        return ReadBytes(size);
    } catch (const std::bad_alloc&) {
        return os_fail(ENOMEM);
    }
}

FileHead file_head(ReadBytes buffer, std::size_t got, std::optional<std::uint64_t> size) {
    std::uint64_t length = got;
    if (got == buffer.size() && size) length = std::max(length, *size);
    buffer.resize(got);
    return FileHead{std::move(buffer), length};
}

std::expected<FileHead, OsError> read_opened(const OpenedFile& opened, std::size_t limit) {
    if (!opened.regular_length) return read_stream(opened.file, limit);
    // A regular file from its start, wherever read_at left its position.
    auto buffer = read_buffer(limit);
    if (!buffer) return std::unexpected(buffer.error());
    auto got = read_at(opened.file, 0, *buffer);
    if (!got) return std::unexpected(got.error());
    return file_head(std::move(*buffer), *got, opened.regular_length);
}

bool read_all_at(const File& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
    auto got = read_at(file, offset, bytes);
    return got && *got == bytes.size();
}

std::expected<std::optional<std::string>, OsError> read_stdio_line() {
    std::string line;
    for (;;) {
        errno = 0;
        int c = std::getc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin)) {
                int saved = errno != 0 ? errno : EIO;
                std::clearerr(stdin);
                return os_fail(saved);
            }
            break;
        }
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.empty()) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(line)};
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// The system's Env: its reads are the functions of the same names.

std::expected<FileHead, OsError> SystemEnv::read_head(const fs::path& path, std::size_t limit) {
    return os::read_head(path, limit);
}

std::expected<EntryKind, OsError> SystemEnv::entry_kind(const fs::path& path) {
    return os::entry_kind(path);
}

std::expected<FileStatus, OsError> SystemEnv::followed_status(const fs::path& path) {
    return os::followed_status(path);
}

bool SystemEnv::is_directory(const fs::path& path) { return os::is_directory(path); }

std::expected<fs::path, OsError> SystemEnv::canonical(const fs::path& path) {
    return os::canonical(path);
}

std::expected<fs::path, OsError> SystemEnv::current_dir() { return os::current_dir(); }

std::expected<void, OsError> SystemEnv::create_directories(const fs::path& path) {
    return os::create_directories(path);
}

Env& system_env() {
    static SystemEnv env;
    return env;
}

std::expected<File, OsError> Env::create_unnamed(const fs::path& dir) {
    auto file = open_unnamed(dir);
    if (file) return file;
    // A kernel older than O_TMPFILE takes it for O_DIRECTORY and refuses to
    // open a directory for writing (EISDIR); file systems without it say
    // EOPNOTSUPP, and some EINVAL.
    const int err = file.error().errnum;
    if (err == EISDIR || err == EINVAL) return os_fail(EOPNOTSUPP);
    return file;
}

std::expected<void, OsError> Env::write_all(const File& file,
                                            std::span<const std::uint8_t> content) {
    std::size_t done = 0;
    while (done < content.size()) {
        auto n = write_some(file, content.subspan(done));
        if (!n) return std::unexpected(n.error());
        // write() reports a full device as a zero-length write on some systems.
        if (*n == 0) return os_fail(ENOSPC);
        done += *n;
    }
    return {};
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::chrono::steady_clock::time_point monotonic_now() { return std::chrono::steady_clock::now(); }

// --- The terminal of a full-screen program ----------------------------------

bool stdio_is_terminal() { return stdin_is_terminal() && stdout_is_terminal(); }

Terminal::~Terminal() = default;

}  // namespace quorvix::os
