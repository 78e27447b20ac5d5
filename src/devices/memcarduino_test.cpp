/*
 * Plays written-out dialogues against the memory card reader protocol: each Step pairs the bytes
 * the code must send with the bytes the port answers. Opening a McdDevice uses up the version
 * step, and a card port step on newer PS1CardLink firmware, before frames are read or written. The
 * later tests run the whole-card functions over the same device, so that a fault passes from the
 * line through the frame calls to the retry loop. An empty list of mismatches at the end shows
 * that the dialogue was kept.
 */
#include "devices/memcarduino.h"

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

// Each byte is 7 more than the one before, modulo 256: seed 3 gives 3, 10, 17 and so on. As 7 is
// odd, no value comes twice within the 128 bytes, so data shifted by a byte cannot pass for the
// right data.
Bytes frame_data(std::uint8_t seed) {
    Bytes data(kFrameSize);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

// A card whose every frame differs.
Bytes numbered_card() {
    Bytes card;
    for (std::size_t f = 0; f < kFrameCount; ++f) {
        // Neighbouring frames get seeds 3 apart and so differ in every byte; one taken for the
        // next would show in the comparison.
        const Bytes data = frame_data(static_cast<std::uint8_t>(f * 3));
        card.insert(card.end(), data.begin(), data.end());
    }
    return card;
}

// The view points into `card`, which must outlive it. Frame 5 covers bytes 640 to 767.
ByteView frame_of(const Bytes& card, std::uint16_t frame) {
    return ByteView(card).subspan(std::size_t{frame} * kFrameSize, kFrameSize);
}

// A good read: three command bytes, answered by the 128 data bytes, the checksum and the status,
// 130 bytes in all. The checksum is computed from the frame number as well as the data.
Step read_step(const Bytes& card, std::uint16_t frame) {
    const ByteView data = frame_of(card, frame);
    return Step{{kMcdRead, high_byte(frame), low_byte(frame)},
                join({data, Bytes{frame_checksum(frame, data), kStatusGood}})};
}

// Here the host sends the data and checksum, 132 bytes with the command, and the device answers
// only a status. `status` is a list so that a test can append a stray byte.
Step write_step(const Bytes& card, std::uint16_t frame, Bytes status) {
    const ByteView data = frame_of(card, frame);
    return Step{join({Bytes{kMcdWrite, high_byte(frame), low_byte(frame)}, data,
                      Bytes{frame_checksum(frame, data)}}),
                std::move(status)};
}

// The waits for the line to fall quiet among the port's events from `from` on.
std::size_t retry_waits(const ScriptedPort& port, std::size_t from) {
    // The port logs each sleep as text, so the waits are found by comparing strings. Starting at
    // `from` leaves out whatever was logged while the device was opened.
    const auto& events = port.events();
    return static_cast<std::size_t>(std::count(events.begin() + static_cast<std::ptrdiff_t>(from),
                                               events.end(),
                                               fmt::format("sleep {}", kRetrySettle.count())));
}

TEST(McdIdentify, NamesTheVariantOrKeepsWhatCame) {
    struct Case {
        const char* name;
        Bytes answer;
        const McdVariant* variant;
    };
    const Case cases[] = {
        {"memcarduino", bytes_of("MCDINO"), &kMemCardDuino},
        {"ps1cardlink", bytes_of("PS1CLNK"), &kPs1CardLink},
        {"unknown command", Bytes{0xE0}, nullptr},
        {"cut short", bytes_of("PS1CL"), nullptr},
        {"nothing", Bytes{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port({Step{{0xA0}, c.answer}});
        auto identity = identify_mcd(port, Millis{10});
        // An unknown, partial or missing answer is still a result, not an error: the variant is
        // null and the bytes received are kept as they came.
        ASSERT_TRUE(identity.has_value());
        EXPECT_EQ(identity->variant, c.variant);
        EXPECT_EQ(identity->answer, c.answer);
        EXPECT_TRUE(port.mismatches().empty());
    }
}

TEST(McdOpen, AsksTheVersionAndChoosesTheCardPort) {
    struct Case {
        const char* name;
        const McdVariant* variant;
        std::uint8_t version;
        std::optional<int> card_port;
        std::vector<Step> after_version;
        std::string description;
    };
    // The two hex digits of the version byte are the major and minor number, so 0x11 reads 1.1.
    // The argument of 0xA4 counts from zero: card port 2 is sent as 0x01, and with no port named,
    // port 1 is chosen with 0x00.
    const Case cases[] = {
        {"memcarduino", &kMemCardDuino, 0x02, std::nullopt, {}, "MemCARDuino 0.2"},
        {"memcarduino, port 1 named", &kMemCardDuino, 0x02, 1, {}, "MemCARDuino 0.2"},
        {"ps1cardlink 1.1",
         &kPs1CardLink,
         0x11,
         std::nullopt,
         {Step{{0xA4, 0x00}, {}}},
         "PS1CardLink 1.1, card port 1"},
        {"ps1cardlink port 2",
         &kPs1CardLink,
         0x11,
         2,
         {Step{{0xA4, 0x01}, {}}},
         "PS1CardLink 1.1, card port 2"},
        {"ps1cardlink 1.0 has no A4", &kPs1CardLink, 0x10, std::nullopt, {}, "PS1CardLink 1.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Step> script{Step{{0xA1}, {c.version}}};
        // The version question has to come first, because its answer decides whether 0xA4 may be
        // sent at all.
        script.insert(script.end(), c.after_version.begin(), c.after_version.end());
        ScriptedPort port(script);
        auto device = McdDevice::open(port, *c.variant, c.card_port);
        ASSERT_TRUE(device.has_value()) << device.error().message();
        EXPECT_EQ((*device)->description(), c.description);
        EXPECT_TRUE(port.mismatches().empty());
    }
}

TEST(McdOpen, RefusesASecondCardPortWhereThereIsNone) {
    // Version 0x10 has no command for choosing a port, so the request for port 2 must end in an
    // error that names the firmware.
    ScriptedPort port({Step{{0xA1}, {0x10}}});
    auto device = McdDevice::open(port, kPs1CardLink, 2);
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error().message(),
              "the PS1CardLink on /dev/ttyTEST (firmware 1.0) has no card port 2");
}

TEST(McdReadFrame, SendsTheFrameHighByteFirstAndChecksTheAnswer) {
    // The two bytes of the number differ, so sending them in the wrong order would give 02 01 and
    // miss the scripted step.
    constexpr std::uint16_t kFrame = 0x0102;
    const Bytes data = frame_data(3);
    const std::uint8_t sum = frame_checksum(kFrame, data);
    struct Case {
        const char* name;
        Bytes answer;
        std::string fault;  // empty: the data
    };
    // In the last case the status is good and only one bit of the checksum is flipped, so nothing
    // but the host's own comparison can catch it.
    const Case cases[] = {
        {"good", join({data, Bytes{sum, 0x47}}), ""},
        {"bad checksum status", join({data, Bytes{sum, 0x4E}}),
         "the MemCARDuino answered status 0x4E (bad checksum)"},
        {"bad frame", join({data, Bytes{sum, 0xFF}}),
         "the MemCARDuino answered status 0xFF (bad frame, or no card)"},
        {"checksum wrong", join({data, Bytes{static_cast<std::uint8_t>(sum ^ 1), 0x47}}),
         fmt::format("the checksum does not match (the MemCARDuino sent 0x{:02X}, the frame gives "
                     "0x{:02X})",
                     sum ^ 1, sum)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port({Step{{0xA1}, {0x02}}, Step{{0xA2, 0x01, 0x02}, c.answer}});
        auto device = McdDevice::open(port, kMemCardDuino, std::nullopt);
        ASSERT_TRUE(device.has_value());
        auto read = (*device)->read_frame(kFrame);
        // A bad status or checksum is a result that carries a fault, not an error. read_all_frames
        // tries again on the first and gives up on the second.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->fault, c.fault);
        EXPECT_EQ(read->data.has_value(), c.fault.empty());
        if (read->data) {
            EXPECT_EQ(*read->data, data);
        }
        EXPECT_TRUE(port.mismatches().empty());
    }
}

TEST(McdReadFrame, AShortAnswerIsNoAnswer) {
    // Only 40 of the 130 bytes come. That is an error rather than a fault, so a whole-card read
    // would stop here without a retry.
    ScriptedPort port({Step{{0xA1}, {0x02}}, Step{{0xA2, 0x00, 0x07}, Bytes(40, 0)}});
    auto device = McdDevice::open(port, kMemCardDuino, std::nullopt);
    ASSERT_TRUE(device.has_value());
    auto read = (*device)->read_frame(7);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(),
              "no answer from /dev/ttyTEST within 1000 ms: expected frame 7 from the MemCARDuino "
              "(got 40 of 130 bytes)");
}

TEST(McdWriteFrame, SendsCommandDataAndChecksumInOneWrite) {
    // The last frame of the card, 0x03FF, goes out as 03 FF.
    constexpr std::uint16_t kFrame = 1023;
    const Bytes data = frame_data(9);
    const Bytes command =
        join({Bytes{0xA3, 0x03, 0xFF}, data, Bytes{frame_checksum(kFrame, data)}});
    struct Case {
        std::uint8_t status;
        std::string fault;
    };
    const Case cases[] = {
        {0x47, ""},
        {0x4E, "the PS1CardLink answered status 0x4E (bad checksum)"},
        {0xFF, "the PS1CardLink answered status 0xFF (bad frame, or no card)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Version 0x11 makes opening choose a card port too, so the 0xA4 step has to stand between
        // the version and the write.
        ScriptedPort port(
            {Step{{0xA1}, {0x11}}, Step{{0xA4, 0x00}, {}}, Step{command, {c.status}}});
        auto device = McdDevice::open(port, kPs1CardLink, std::nullopt);
        ASSERT_TRUE(device.has_value());
        auto written = (*device)->write_frame(kFrame, data);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(*written, c.fault);
        EXPECT_TRUE(port.mismatches().empty());
    }
}

TEST(McdTransfer, AStrayByteAfterAnAnswerCostsOneRetry) {
    // One byte too many after frame 5's answer puts frame 6's answer out of
    // step; the line is cleared before frame 6 is asked again.
    const Bytes card = numbered_card();
    std::vector<Step> script{Step{{kMcdVersion}, {0x02}}};
    for (std::uint16_t f = 0; f < kFrameCount; ++f) {
        script.push_back(read_step(card, f));
        // The first read of frame 6 then takes the stray byte and 129 of its own 130 bytes: the
        // last data byte lands in the checksum's place and the checksum in the status's. The true
        // status stays unread until the line is cleared.
        if (f == 5) script.back().answer.push_back(0x06);
        // Frame 6 is scripted twice, once for the shifted answer and once for the retry.
        if (f == 6) script.push_back(read_step(card, f));
    }
    ScriptedPort port(script);
    auto device = McdDevice::open(port, kMemCardDuino, std::nullopt);
    ASSERT_TRUE(device.has_value());
    const std::size_t opened = port.events().size();
    auto read = read_all_frames(**device, port.name(), {});
    ASSERT_TRUE(read.has_value()) << read.error().report();
    EXPECT_EQ(*read, card);
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(retry_waits(port, opened), 1u);
}

TEST(McdTransfer, AStrayByteAfterAWriteCostsOneRetry) {
    const Bytes card = numbered_card();
    // Frame 4's first write reads the stray 0x06 as its status and counts as refused, while its
    // own good status waits unread. Clearing the line drops that one, the second write succeeds,
    // and frame 9 is in step again.
    ScriptedPort port({Step{{kMcdVersion}, {0x02}}, write_step(card, 3, {kStatusGood, 0x06}),
                       write_step(card, 4, {kStatusGood}), write_step(card, 4, {kStatusGood}),
                       write_step(card, 9, {kStatusGood})});
    auto device = McdDevice::open(port, kMemCardDuino, std::nullopt);
    ASSERT_TRUE(device.has_value());
    const std::size_t opened = port.events().size();
    const std::vector<std::uint16_t> frames{3, 4, 9};
    std::vector<std::uint16_t> written;
    auto done = write_frames(**device, port.name(), card, frames, written, {});
    ASSERT_TRUE(done.has_value()) << done.error().report();
    // Frame 4 was sent twice but is recorded once, when its good status was read.
    EXPECT_EQ(written, frames);
    EXPECT_TRUE(port.mismatches().empty());
    EXPECT_EQ(port.unread(), 0u);
    EXPECT_EQ(retry_waits(port, opened), 1u);
}

TEST(McdReadFrame, TheDeadlineIsTheOneOpenGave) {
    // A device that sends a byte every 7 ms: within 100 ms come 14 of the
    // 130 bytes, and the read gives up at the deadline, not after it.
    ScriptedPort port({Step{{kMcdVersion}, {0x02}}, Step{{kMcdRead, 0x00, 0x07}, Bytes(130, 0)}});
    auto device = McdDevice::open(port, kMemCardDuino, std::nullopt, Millis{100});
    ASSERT_TRUE(device.has_value());
    // Set only after opening, so that the version answer is not slowed. Byte 14 comes at 98 ms and
    // byte 15 would come at 105 ms, past the deadline.
    port.set_byte_delay(Millis{7});
    const TimePoint start = port.now();
    auto read = (*device)->read_frame(7);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(),
              "no answer from /dev/ttyTEST within 100 ms: expected frame 7 from the MemCARDuino "
              "(got 14 of 130 bytes)");
    EXPECT_EQ(port.now() - start, Millis{100});
}

}  // namespace
}  // namespace quorvix::devices
