/*
 * Runs DexDrive against a ScriptedPort, whose steps pair an expected command with the bytes
 * answered to it. Most tests begin with opening(), the exchange that DexDrive::open goes through,
 * and those that read or write frames append their own steps before the port is built. Some call
 * the device directly to see how a single reply is sorted; the last three go through
 * read_all_frames and write_frames, where faults are retried. An empty mismatches() then shows
 * that the commands sent were the scripted ones.
 */
#include "devices/dexdrive.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "devices/transfer.h"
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

// A byte's time on the line at 38400 baud (8N1: 10 bits).
constexpr std::chrono::microseconds kByteTime{260};

// A card whose every frame differs.
Bytes numbered_card() {
    Bytes card(kFrameCount * kFrameSize);
    // The frame term keeps neighbouring frames apart; i alone, cut to a byte, would repeat every
    // two frames. Frame 1 starts at 5 + 128 = 133 and frame 2 at 10 + 256 = 266, stored as 10.
    for (std::size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<std::uint8_t>(i / kFrameSize * 5 + i);
    return card;
}

// The view points into the card's own bytes, so the card must outlive it.
ByteView frame_of(const Bytes& card, std::uint16_t frame) {
    return ByteView(card).subspan(std::size_t{frame} * kFrameSize, kFrameSize);
}

Step read_step(const Bytes& card, std::uint16_t frame) {
    const ByteView data = frame_of(card, frame);
    return Step{dex({kDexRead, low_byte(frame), high_byte(frame)}),
                join({dex({kDexData}), data, Bytes{frame_checksum(frame, data)}})};
}

// The waits for the line to fall quiet among the port's events from `from` on.
std::size_t retry_waits(const ScriptedPort& port, std::size_t from) {
    const auto& events = port.events();
    // Events are matched by their text, and open waits the same 50 ms after the handshake. Callers
    // therefore pass the event count taken after open, so that this wait is not counted as a
    // retry.
    return static_cast<std::size_t>(std::count(events.begin() + static_cast<std::ptrdiff_t>(from),
                                               events.end(),
                                               fmt::format("sleep {}", kRetrySettle.count())));
}

TEST(DexDrive, ReversesBits) {
    // 0x00 and 0xA5 read the same both ways; the other values change, so a function that returned
    // its input would fail.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x00, 0x00}, {0x01, 0x80}, {0x02, 0x40},
                                                           {0x03, 0xC0}, {0xF0, 0x0F}, {0xA5, 0xA5},
                                                           {0x12, 0x48}};
    for (auto [in, out] : cases) EXPECT_EQ(reverse_bits(in), out) << int{in};
}

TEST(DexDrive, WriteCommandRepeatsTheFrameBitReversedAndSumsEveryArgument) {
    Bytes data(kFrameSize, 0);
    data[0] = 0x5A;
    const Bytes command = dexdrive_write_command(0x0103, data);
    // That is 137 bytes: prefix, code, four address bytes, 128 data bytes and the checksum.
    ASSERT_EQ(command.size(), 3 + 1 + 4 + kFrameSize + 1);
    EXPECT_EQ(Bytes(command.begin(), command.begin() + 8),
              (Bytes{0x49, 0x41, 0x49, 0x04, 0x01, 0x03, 0x80, 0xC0}));
    // The address bytes give 0x42, and the one non-zero data byte makes it 0x42 ^ 0x5A = 0x18. A
    // sum that left out the data or the reversed bytes would differ.
    EXPECT_EQ(command.back(), 0x01 ^ 0x03 ^ 0x80 ^ 0xC0 ^ 0x5A);
}

TEST(DexDrive, OpensPoweredAndShakesHands) {
    ScriptedPort port(opening());
    auto drive = DexDrive::open(port, Millis{300}, Millis{10});
    ASSERT_TRUE(drive.has_value()) << drive.error().message();
    // A result with a value can still hold a null pointer, meaning no drive, so both are checked.
    ASSERT_TRUE(*drive);
    EXPECT_TRUE(port.mismatches().empty());
    const std::vector<std::string> power{"DTR on", "RTS off", "sleep 300", "RTS on", "sleep 300"};
    EXPECT_EQ(std::vector<std::string>(port.events().begin(), port.events().begin() + 5), power);
}

TEST(DexDrive, NothingAnsweringIsNoDrive) {
    // A MemCARDuino answers an unknown command with E0. One byte is short of the 7-byte ID head,
    // so open reports no drive and goes no further.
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
    // The two bytes of 0x0203 differ, so a swapped order would not match the script. The same
    // command is scripted three times: a good reply, a wrong checksum and a missing card.
    script.push_back(Step{dex({0x02, 0x03, 0x02}),
                          join({dex({0x41}), data, Bytes{frame_checksum(frame, data)}})});
    // The 128 equal data bytes cancel out, leaving 0x02 ^ 0x03 = 0x01 as the right checksum, so
    // the 0 sent here is a fault.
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
    // ok says whether the result holds a value, not whether the write worked: 0x21 is a retriable
    // fault and so has ok true with a text. 0x41 is a code that belongs to READ, in step but
    // unexpected here, and so a final error.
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

TEST(DexDrive, ShakesHandsWellWithinATenthOfASecondOfTheId) {
    ScriptedPort port(opening());
    port.set_byte_delay(kByteTime);
    auto drive = DexDrive::open(port, Millis{0}, Millis{500});
    ASSERT_TRUE(drive.has_value() && *drive);
    // Writes 0 and 1 are INIT and the handshake. The ID's 9 bytes take about 2.3 ms and the quiet
    // wait 20 ms, which fits; waiting out the 500 ms timeout for more firmware bytes would not.
    EXPECT_LT(port.written_at(1) - port.written_at(0), Millis{100});
}

TEST(DexDrive, AStrayByteBeforeAReadReplyCostsOneRetry) {
    // One byte too many after frame 5's reply: frame 6's reply no longer
    // starts with "IAI". Its rest is still coming down the line when that
    // shows; the line is given time to fall quiet before frame 6 is asked
    // again.
    const Bytes card = numbered_card();
    std::vector<Step> script = opening();
    for (std::uint16_t f = 0; f < kFrameCount; ++f) {
        script.push_back(read_step(card, f));
        // The driver takes exactly 133 bytes for frame 5, so this one stays behind and frame 6's
        // head becomes 06 49 41 49.
        if (f == 5) script.back().answer.push_back(0x06);
        // Frame 6 is scripted twice, because the retry sends the same command again.
        if (f == 6) script.push_back(read_step(card, f));
    }
    ScriptedPort port(script);
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_TRUE(drive.has_value() && *drive);
    // Set after open, so the delay applies to the frames. A 133-byte reply then takes about 35 ms,
    // which is within the 50 ms that clear_line waits, so the rest of the spoiled reply can be
    // dropped.
    port.set_byte_delay(kByteTime);
    const std::size_t opened = port.events().size();
    auto read = read_all_frames(**drive, port.name(), {});
    ASSERT_TRUE(read.has_value()) << read.error().report();
    EXPECT_EQ(*read, card);
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(retry_waits(port, opened), 1u);
}

TEST(DexDrive, AReplyOutOfStepIsAskedAgainUntilTheRetriesRunOut) {
    const Bytes card = numbered_card();
    std::vector<Step> script = opening();
    // Four steps are the first attempt and three retries; a fifth request would find no step in
    // the script.
    for (int i = 0; i < 4; ++i) {
        script.push_back(read_step(card, 0));
        // The extra byte pushes the code out of the 4-byte head, which reads 00 49 41 49 as in the
        // message below. As each answer is spoiled alike, waiting for a quiet line cannot help.
        script.back().answer.insert(script.back().answer.begin(), 0x00);
    }
    ScriptedPort port(script);
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_TRUE(drive.has_value() && *drive);
    auto read = read_all_frames(**drive, port.name(), {});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(),
              "reading frame 0 on /dev/ttyTEST failed 4 times: the DexDrive answered READ of "
              "frame 0 with 00 49 41 49");
    EXPECT_TRUE(port.mismatches().empty());
}

TEST(DexDrive, AStrayByteBeforeAWriteReplyCostsOneRetry) {
    const Bytes card = numbered_card();
    std::vector<Step> script = opening();
    // Frame 3 itself succeeds, since its 4-byte reply is whole; the trailing 0x06 spoils the head
    // of frame 4's reply.
    script.push_back(Step{dexdrive_write_command(3, frame_of(card, 3)),
                          join({dex({kDexWritten}), Bytes{0x06}})});
    script.push_back(Step{dexdrive_write_command(4, frame_of(card, 4)), dex({kDexWritten})});
    // The first write of frame 4 was carried out although its reply was out of step, so the repeat
    // is answered with "same", which must count as success.
    script.push_back(Step{dexdrive_write_command(4, frame_of(card, 4)), dex({kDexSame})});
    ScriptedPort port(script);
    auto drive = DexDrive::open(port, Millis{0}, Millis{10});
    ASSERT_TRUE(drive.has_value() && *drive);
    const std::size_t opened = port.events().size();
    const std::vector<std::uint16_t> frames{3, 4};
    std::vector<std::uint16_t> written;
    auto done = write_frames(**drive, port.name(), card, frames, written, {});
    ASSERT_TRUE(done.has_value()) << done.error().report();
    // Frame 4 is sent twice but must be listed once.
    EXPECT_EQ(written, frames);
    EXPECT_TRUE(port.mismatches().empty());
    // Nothing may be left over that could spoil a later reply.
    EXPECT_EQ(port.unread(), 0u);
    EXPECT_EQ(retry_waits(port, opened), 1u);
}

}  // namespace
}  // namespace quorvix::devices
