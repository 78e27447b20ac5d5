/*
 * Tests the transfer loops against a device held in memory that can be told to fail. Faults
 * planned per frame exercise the retries, and a silent device exercises the errors that end a
 * transfer. Counters of reads, writes and clears then show how often the loops went back to the
 * device.
 */
#include "devices/transfer.h"

#include <gtest/gtest.h>

#include <map>

namespace quorvix::devices {
namespace {

// A card whose frames fail as told: `faults[n]` bad answers before a good
// one (a large count never succeeds), `silent` from that frame on.
class FakeDevice final : public CardDevice {
  public:
    explicit FakeDevice(Bytes card) : card_(std::move(card)) {}

    // Each bad answer lowers the count, so the entry says how many failures are still to come, for
    // reads and writes alike.
    std::map<std::uint16_t, int> faults;
    std::optional<std::uint16_t> silent;
    // Holds accepted writes only, in order; refused ones leave no trace here.
    std::vector<std::uint16_t> writes;
    // Counts bad answers as well as good ones, but not the calls that end in "silent".
    int reads = 0;
    int clears = 0;

    [[nodiscard]] std::string description() const override { return "Fake"; }

    Result<FrameRead> read_frame(std::uint16_t frame) override {
        if (silent && frame >= *silent) return fail("silent");
        ++reads;
        if (take_fault(frame)) return FrameRead{std::nullopt, "bad"};
        auto begin = card_.begin() + static_cast<std::ptrdiff_t>(frame * kFrameSize);
        return FrameRead{Bytes(begin, begin + kFrameSize), {}};
    }

    Result<std::string> write_frame(std::uint16_t frame, ByteView data) override {
        if (silent && frame >= *silent) return fail("silent");
        // Decided before the copy, so a refused write leaves the card as it was.
        if (take_fault(frame)) return std::string("refused");
        writes.push_back(frame);
        std::copy(data.begin(), data.end(),
                  card_.begin() + static_cast<std::ptrdiff_t>(frame * kFrameSize));
        // An empty string means that the frame was accepted.
        return std::string();
    }

    void clear_line() override { ++clears; }

    const Bytes& card() const { return card_; }

  private:
    // With a count of 3, three calls return true and the fourth returns false, as does every later
    // one.
    bool take_fault(std::uint16_t frame) {
        auto it = faults.find(frame);
        if (it == faults.end() || it->second == 0) return false;
        --it->second;
        return true;
    }
    Bytes card_;
};

Bytes numbered_card() {
    // Bytes within a frame rise by one, modulo 256, so at most one of them is zero. Each frame
    // therefore differs from an all-zero card, which the write test below counts on. Frame 1
    // starts at 1 + 128 = 129.
    Bytes card(kFrameCount * kFrameSize);
    for (std::size_t i = 0; i < card.size(); ++i)
        card[i] = static_cast<std::uint8_t>(i / kFrameSize + i);
    return card;
}

TEST(ReadAllFrames, RetriesUpToThreeTimes) {
    FakeDevice device(numbered_card());
    // Frame 0 uses up all three retries and succeeds on the fourth attempt, the most that is
    // allowed; with frame 600 that makes four extra reads.
    device.faults = {{0, 3}, {600, 1}};
    std::size_t last = 0;
    auto card = read_all_frames(device, "P", [&](std::size_t done) { last = done; });
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(*card, numbered_card());
    EXPECT_EQ(device.reads, 1024 + 4);
    EXPECT_EQ(device.clears, 4);  // before each read again, and only then
    EXPECT_EQ(last, kFrameCount);
}

TEST(ReadAllFrames, FailsNamingTheFrameOnceRetriesRunOut) {
    FakeDevice device(numbered_card());
    // One fault more than the retries can absorb.
    device.faults = {{17, 4}};
    auto card = read_all_frames(device, "/dev/ttyUSB0", {});
    ASSERT_FALSE(card.has_value());
    EXPECT_EQ(card.error().message(), "reading frame 17 on /dev/ttyUSB0 failed 4 times: bad");
    // Frames 0 to 16 take one read each and frame 17 takes four; nothing after it is asked for.
    EXPECT_EQ(device.reads, 17 + 4);
}

TEST(ReadAllFrames, ADeviceErrorIsNotRetried) {
    FakeDevice device(numbered_card());
    device.silent = 5;
    auto card = read_all_frames(device, "P", {});
    ASSERT_FALSE(card.has_value());
    // The outer context comes first. There is no "failed 4 times", because an error skips the
    // retry loop.
    EXPECT_EQ(card.error().lines(), (std::vector<std::string>{"reading frame 5", "silent"}));
}

TEST(WriteFrames, WritesOnlyTheFramesGivenAndRecordsThem) {
    FakeDevice device(Bytes(kFrameCount * kFrameSize, 0));
    const Bytes image = numbered_card();
    const std::vector<std::uint16_t> frames{1, 2, 900};
    // Frame 2 is refused twice and accepted on the third attempt, hence the two clears.
    device.faults = {{2, 2}};
    std::vector<std::uint16_t> written;
    ASSERT_TRUE(write_frames(device, "P", image, frames, written, {}).has_value());
    EXPECT_EQ(written, frames);
    EXPECT_EQ(device.writes, frames);
    EXPECT_EQ(device.clears, 2);
    // The card began as all zeros, so only the three frames written match the image now.
    EXPECT_EQ(differing_frames(device.card(), image).size(), kFrameCount - 3);
}

TEST(WriteFrames, StopsAtTheFirstFrameThatCannotBeWritten) {
    FakeDevice device(Bytes(kFrameCount * kFrameSize, 0));
    const std::vector<std::uint16_t> frames{1, 2, 900};
    device.faults = {{900, 99}};
    std::vector<std::uint16_t> written;
    auto done = write_frames(device, "P", numbered_card(), frames, written, {});
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().message(), "writing frame 900 on P failed 4 times: refused");
    // The list keeps what reached the card before the failure, and the frame that failed is not in
    // it.
    EXPECT_EQ(written, (std::vector<std::uint16_t>{1, 2}));
}

TEST(DifferingFrames, ComparesFrameByFrame) {
    Bytes a(kFrameCount * kFrameSize, 0);
    Bytes b = a;
    // The changes sit on the edges: the first byte of the card, the last byte of frame 5 and the
    // last byte of the card. An offset wrong by one would name another frame.
    b[0] = 1;
    b[128 * 5 + 127] = 1;
    b[a.size() - 1] = 1;
    EXPECT_EQ(differing_frames(a, b), (std::vector<std::uint16_t>{0, 5, 1023}));
    EXPECT_TRUE(differing_frames(a, a).empty());
}

TEST(FrameRanges, RunsAreJoined) {
    // Covers no frames, a single one, runs at the start, middle and end, and a run of just two,
    // which is also written with a dash.
    const std::pair<std::vector<std::uint16_t>, std::string> cases[] = {
        {{}, ""},
        {{7}, "7"},
        {{3, 5, 192, 193, 194}, "3, 5, 192-194"},
        {{0, 1, 2, 3}, "0-3"},
        {{1, 3, 4, 1023}, "1, 3-4, 1023"},
    };
    for (const auto& [frames, text] : cases) EXPECT_EQ(frame_ranges(frames), text);
}

}  // namespace
}  // namespace quorvix::devices
