/*
 * Checks the timing of read_exactly and drain to the millisecond. The scripted port keeps its own
 * clock and delivers an answer one byte per set delay, so the elapsed times can be compared for
 * equality.
 */
#include "devices/port.h"

#include <gtest/gtest.h>

#include "testing/scripted_port.h"

namespace quorvix::devices {
namespace {

using std::chrono::microseconds;
using testing::ScriptedPort;
using testing::Step;

TEST(ReadExactly, TakesWhatCameByTheDeadlineAndNoMore) {
    struct Case {
        const char* name;
        std::size_t answered;
        microseconds byte_delay;
        std::size_t got;
        Millis took;
    };
    // At 0.5 ms a byte, 130 bytes take 65 ms. At 7 ms the 14th comes at 98 ms; at 10 ms the 10th
    // comes at exactly 100 ms and still counts.
    const Case cases[] = {
        {"all at once", 130, microseconds{0}, 130, Millis{0}},
        {"all in time", 130, microseconds{500}, 130, Millis{65}},
        {"a byte every 7 ms", 130, microseconds{7000}, 14, Millis{100}},
        {"the last byte on the deadline", 130, microseconds{10000}, 10, Millis{100}},
        {"nothing", 0, microseconds{0}, 0, Millis{100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port({Step{{0xA2}, Bytes(c.answered, 0x5A)}});
        port.set_byte_delay(c.byte_delay);
        // The answer is scripted as the reply to this byte, so it must be written before anything
        // can be read.
        ASSERT_TRUE(port.write(Bytes{0xA2}).has_value());
        const TimePoint start = port.now();
        auto got = read_exactly(port, 130, Millis{100});
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, Bytes(c.got, 0x5A));
        EXPECT_EQ(port.now() - start, c.took);
    }
}

TEST(Drain, DropsWhatCameWithinTheWaitAndNothingLater) {
    ScriptedPort port({Step{{0xA2}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
    port.set_byte_delay(Millis{10});
    ASSERT_TRUE(port.write(Bytes{0xA2}).has_value());
    // Bytes 1 to 5 arrive at 10 to 50 ms and are dropped, the one on the limit included; byte 6
    // comes later and survives.
    drain(port, Millis{50});
    EXPECT_EQ(port.events(), std::vector<std::string>{"sleep 50"});
    auto rest = read_exactly(port, 10, Millis{1000});
    ASSERT_TRUE(rest.has_value());
    EXPECT_EQ(*rest, (Bytes{6, 7, 8, 9, 10}));
}

}  // namespace
}  // namespace quorvix::devices
