#include "os_faults.h"

#include <array>
#include <cstddef>
#include <functional>
#include <utility>

namespace quorvix::os {

namespace {

// The armed faults of testing::fail_next, one counter per operation.
struct Armed {
    int errnum = 0;
    int times = 0;
};
constexpr std::size_t kOpCount = static_cast<std::size_t>(testing::Op::EntryStatus) + 1;
std::array<Armed, kOpCount> g_armed{};
int g_armed_total = 0;  // sum of the counters: the one branch paid when disarmed
std::function<void(std::span<std::uint8_t>)> g_random_source;

}  // namespace

namespace faults {

int injected(testing::Op op) {
    if (g_armed_total == 0) [[likely]]
        return 0;
    Armed& a = g_armed[static_cast<std::size_t>(op)];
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
    g_armed_total -= a.times;
    a = Armed{errnum, times};
    g_armed_total += times;
}

void reset() {
    g_armed.fill(Armed{});
    g_armed_total = 0;
    g_random_source = nullptr;
}

void set_random_source(std::function<void(std::span<std::uint8_t>)> source) {
    g_random_source = std::move(source);
}

}  // namespace testing

}  // namespace quorvix::os
