/*
 * Drives connect() against a scripted port and checks what it sends, at which speeds, and how long
 * it waits. Each Step pairs the bytes expected from connect() with the bytes sent back, and an
 * empty reply plays a silent device. Tests that do not look at the start-up waits set settle to
 * zero.
 */
#include "devices/detect.h"

#include <gtest/gtest.h>

#include "testing/scripted_port.h"

namespace quorvix::devices {
namespace {

using testing::bytes_of;
using testing::join;
using testing::ScriptedPort;
using testing::Step;

const Bytes kDexInit = join({bytes_of("IAI"), Bytes(18, 0)});

// Keeps the speed changes and the sleeps that begin with 2000 or 50; other events are dropped, so
// that the order of the speeds can be compared as a short list.
std::vector<std::string> speeds(const ScriptedPort& port) {
    std::vector<std::string> out;
    for (const std::string& e : port.events()) {
        if (e.starts_with("speed") || e.starts_with("sleep 2000") || e.starts_with("sleep 50"))
            out.push_back(e);
    }
    return out;
}

TEST(Connect, AutoTriesBothSpeedsThenTheDexDrive) {
    ScriptedPort port({
        Step{{0xA0}, {}},
        Step{{0xA0}, {}},
        Step{kDexInit, join({bytes_of("IAI"), Bytes{0x40}, bytes_of("PSX")})},
        Step{join({bytes_of("IAI"), Bytes{0x27}}), {}},
        Step{join({bytes_of("IAI"), Bytes{0x01}}), join({bytes_of("IAI"), Bytes{0x23}})},
    });
    auto device = connect(port, ConnectOptions{});
    ASSERT_TRUE(device.has_value()) << device.error().message();
    EXPECT_EQ((*device)->description(), "DexDrive");
    EXPECT_TRUE(port.mismatches().empty());
    // 115200 appears twice because connect() sets it before the reset wait and try_mcd sets it
    // again; 38400 appears twice because the second A0 probe and then the DexDrive each set it.
    EXPECT_EQ(speeds(port), (std::vector<std::string>{"speed 115200", "sleep 2000", "speed 115200",
                                                      "speed 38400", "speed 38400", "sleep 50"}));
}

TEST(Connect, OldFirmwareAnswersAt38400) {
    // The single byte 0x02 sent back for A1 is what the description shows as version 0.2.
    ScriptedPort port({Step{{0xA0}, {}}, Step{{0xA0}, bytes_of("MCDINO")}, Step{{0xA1}, {0x02}}});
    ConnectOptions options;
    options.settle = Millis{0};
    auto device = connect(port, options);
    ASSERT_TRUE(device.has_value()) << device.error().message();
    EXPECT_EQ((*device)->description(), "MemCARDuino 0.2");
    EXPECT_EQ(port.events().back(), "speed 38400");
}

TEST(Connect, ANamedDeviceOnlyTriesItsOwnCommands) {
    // The script holds one A0 probe and no more: one speed was given, and a named PS1CardLink
    // rules out the DexDrive.
    ScriptedPort port({Step{{0xA0}, {}}});
    ConnectOptions options;
    options.kind = DeviceKind::Ps1CardLink;
    options.baud = 57600;
    options.settle = Millis{0};
    auto device = connect(port, options);
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(), "no PS1CardLink answered on /dev/ttyTEST at 57600 baud");
    EXPECT_TRUE(port.mismatches().empty());
}

TEST(Connect, ReportsWhatAnsweredInstead) {
    // E0 names no device, so the search goes on, and the silence at 38400 does not replace it in
    // the message.
    ScriptedPort port({Step{{0xA0}, {0xE0}}, Step{{0xA0}, {}}, Step{kDexInit, {}}});
    ConnectOptions options;
    options.settle = Millis{0};
    auto device = connect(port, options);
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(),
              "no MemCARDuino, PS1CardLink or DexDrive answered on /dev/ttyTEST at 115200 and "
              "38400 baud (the port sent E0)");
}

TEST(Connect, WaitsForEachAnswerAsLongAsTold) {
    // No answer at 115200 baud, the MemCARDuino at 38400, then silence.
    ScriptedPort port({Step{{0xA0}, {}}, Step{{0xA0}, bytes_of("MCDINO")}, Step{{0xA1}, {}}});
    ConnectOptions options;
    options.settle = Millis{0};
    options.probe_timeout = Millis{30};
    options.answer_timeout = Millis{70};
    const TimePoint start = port.now();
    auto device = connect(port, options);
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(),
              "no answer from /dev/ttyTEST within 70 ms: expected the MemCARDuino's firmware "
              "version");
    // 30 ms of silence at 115200 plus 70 ms waiting for the version; the reply at 38400 takes no
    // time on the port's clock.
    EXPECT_EQ(port.now() - start, Millis{30 + 70});
}

}  // namespace
}  // namespace quorvix::devices
