#include "devices/dexdrive.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/scripted_port.h"

namespace quorvix::devices {
namespace {

using testing::bytes_of;
using testing::join;
using testing::ScriptedPort;
using testing::Step;

const Bytes kIai = bytes_of("IAI");

Bytes dex(std::initializer_list<std::uint8_t> rest) { return join({kIai, Bytes(rest)}); }

// INIT, the handshake and a card present.
std::vector<Step> opening(Bytes status = dex({0x23})) {
    return {
        Step{join({dex({0x00}), Bytes(17, 0)}), join({dex({0x40}), bytes_of("PSX"), Bytes{1, 2}})},
        Step{dex({0x27}), {}}, Step{dex({0x01}), std::move(status)}};
}

TEST(DexDrive, ReversesBits) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 0x00}, {0x01, 0x80}, {0x02, 0x40},
                                                           {0x03, 0xC0}, {0xF0, 0x0F}, {0xA5, 0xA5},
                                                           {0x12, 0x48}};
    for (auto [in, out] : cases) EXPECT_EQ(reverse_bits(in), out) << int{in};
}

TEST(DexDrive, WriteCommandRepeatsTheFrameBitReversedAndSumsEveryArgument) {
    Bytes data(kFrameSize, 0);
    data[0] = 0x5A;
    const Bytes command = dexdrive_write_command(0x0103, data);
    ASSERT_EQ(command.size(), 3 + 1 + 4 + kFrameSize + 1);
    EXPECT_EQ(Bytes(command.begin(), command.begin() + 8),
              (Bytes{0x49, 0x41, 0x49, 0x04, 0x01, 0x03, 0x80, 0xC0}));
    EXPECT_EQ(command.back(), 0x01 ^ 0x03 ^ 0x80 ^ 0xC0 ^ 0x5A);
}

TEST(DexDrive, OpensPoweredAndShakesHands) {
    ScriptedPort port(opening());
    auto drive = DexDrive::open(port, Millis{300}, Millis{10});
    ASSERT_TRUE(drive.has_value()) << drive.error().message();
    ASSERT_TRUE(*drive);
    EXPECT_TRUE(port.mismatches().empty());
    const std::vector<std::string> power{"DTR on", "RTS off", "sleep 300", "RTS on", "sleep 300"};
    EXPECT_EQ(std::vector<std::string>(port.events().begin(), port.events().begin() + 5), power);
}

TEST(DexDrive, NothingAnsweringIsNoDrive) {
    ScriptedPort port({Step{join({dex({0x00}), Bytes(17, 0)}), Bytes{0xE0}}});
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_TRUE(drive.has_value());
    EXPECT_FALSE(*drive);
}

TEST(DexDrive, NoCardIsAnError) {
    ScriptedPort port(opening(dex({0x22})));
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_FALSE(drive.has_value());
    EXPECT_EQ(drive.error().message(), "no memory card in the DexDrive on /dev/ttyTEST");
}

TEST(DexDrive, ReadsTheFrameLowByteFirst) {
    Bytes data(kFrameSize, 0x11);
    const std::uint16_t frame = 0x0203;
    std::vector<Step> script = opening();
    script.push_back(Step{dex({0x02, 0x03, 0x02}),
                          join({dex({0x41}), data, Bytes{frame_checksum(frame, data)}})});
    script.push_back(Step{dex({0x02, 0x03, 0x02}), join({dex({0x41}), data, Bytes{0}})});
    script.push_back(Step{dex({0x02, 0x03, 0x02}), dex({0x22})});
    ScriptedPort port(script);
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_TRUE(drive.has_value() && *drive);
    auto good = (*drive)->read_frame(frame);
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->data, data);
    auto bad = (*drive)->read_frame(frame);
    ASSERT_TRUE(bad.has_value());
    EXPECT_FALSE(bad->data);
    EXPECT_EQ(bad->fault, fmt::format("the checksum does not match (the DexDrive sent 0x00, the "
                                      "frame gives 0x{:02X})",
                                      frame_checksum(frame, data)));
    auto gone = (*drive)->read_frame(frame);
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error().message(), "no memory card in the DexDrive on /dev/ttyTEST");
    EXPECT_TRUE(port.mismatches().empty());
}

TEST(DexDrive, WriteAnswers) {
    const Bytes data(kFrameSize, 0x42);
    struct Case {
        std::uint8_t answer;
        bool ok;
        std::string fault;  // or the error
    };
    const Case cases[] = {
        {0x28, true, ""},
        {0x29, true, ""},
        {0x21, true, "the DexDrive answered 0x21 (error)"},
        {0x22, false, "no memory card in the DexDrive on /dev/ttyTEST"},
        {0x41, false, "the DexDrive on /dev/ttyTEST answered WRITE of frame 9 with 49 41 49 41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<Step> script = opening();
        script.push_back(Step{dexdrive_write_command(9, data), dex({c.answer})});
        ScriptedPort port(script);
        auto drive = DexDrive::open(port, Millis{0}, Millis{10});
        ASSERT_TRUE(drive.has_value() && *drive);
        auto written = (*drive)->write_frame(9, data);
        ASSERT_EQ(written.has_value(), c.ok);
        EXPECT_EQ(c.ok ? *written : written.error().message(), c.fault);
    }
}

}  // namespace
}  // namespace quorvix::devices
