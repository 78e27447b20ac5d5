#include "os_internal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <new>
#include <thread>
#include <utility>

namespace quorvix::os {

namespace {

// The armed faults of testing::fail_next, one counter per operation, and the
// actions of testing::run_before.
struct Armed {
    int errnum = 0;
    int times = 0;
    std::function<void()> before;
};
constexpr std::size_t kOpCount = static_cast<std::size_t>(testing::Op::EntryStatus) + 1;
std::array<Armed, kOpCount> g_armed{};
// The counters plus the waiting actions: the one branch paid when disarmed.
int g_armed_total = 0;
std::function<void(std::span<std::uint8_t>)> g_random_source;

}  // namespace

namespace faults {

int injected(testing::Op op) {
    if (g_armed_total == 0) [[likely]]
        return 0;
    Armed& a = g_armed[static_cast<std::size_t>(op)];
    if (a.before) {
        // Taken out first, so that the action may call this operation itself.
        std::function<void()> action = std::exchange(a.before, nullptr);
        --g_armed_total;
        action();
    }
    if (a.times == 0) return 0;
    --a.times;
    --g_armed_total;
    return a.errnum;
}

bool take_random(std::span<std::uint8_t> out) {
    if (!g_random_source) return false;
    g_random_source(out);
    return true;
}

}  // namespace faults

namespace testing {

void fail_next(Op op, int errnum, int times) {
    Armed& a = g_armed[static_cast<std::size_t>(op)];
    g_armed_total += times - a.times;
    a.errnum = errnum;
    a.times = times;
}

void run_before(Op op, std::function<void()> action) {
    Armed& a = g_armed[static_cast<std::size_t>(op)];
    if (a.before) --g_armed_total;
    a.before = std::move(action);
    if (a.before) ++g_armed_total;
}

void reset() {
    for (Armed& a : g_armed) a = Armed{};
    g_armed_total = 0;
    g_random_source = nullptr;
}

void set_random_source(std::function<void(std::span<std::uint8_t>)> source) {
    g_random_source = std::move(source);
}

}  // namespace testing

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

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::chrono::steady_clock::time_point monotonic_now() { return std::chrono::steady_clock::now(); }

// --- The terminal of a full-screen program ----------------------------------

bool stdio_is_terminal() { return stdin_is_terminal() && stdout_is_terminal(); }

Terminal::~Terminal() = default;

}  // namespace quorvix::os
