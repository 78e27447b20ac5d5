// Fuzzes the card readers' protocols (connect, McdDevice, DexDrive and the
// whole-card transfers) on answers the fuzzer makes up, through a port that
// replays its bytes.
//
// Input: a byte of options (bits 0..1 the device asked for: auto,
// memcarduino, ps1cardlink, dexdrive; bit 2 a --baud of 38400; bit 3 card
// port 2), a count byte (bits 0..2: operations), 3 bytes per operation (the
// kind: read a frame, write a frame, clear the line, read the whole card,
// write two frames; then the frame number, high byte first), then what the
// device sends: chunks of a length byte and that many bytes, each what has
// arrived when a read finds the line empty; a chunk of length 0 is a read
// that times out.
//
// A device is found only when the bytes named it. A frame read is good only
// when the bytes taken for it are exactly the device's answer for that
// frame, its checksum right; a write is good only on the device's own
// words for written. Faults and errors have a text; an error ends the
// session; a whole-card read gives 131072 bytes, and a failed write names
// only frames asked for, in order.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devices/detect.h"
#include "devices/device.h"
#include "devices/dexdrive.h"
#include "devices/memcarduino.h"
#include "devices/port.h"
#include "devices/transfer.h"
#include "fuzz_input.h"

namespace {

using namespace quorvix;
using namespace quorvix::devices;

class ReplayPort final : public BytePort {
  public:
    explicit ReplayPort(ByteView stream) : rest_(stream) {}

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] Result<void> set_speed(unsigned) override { return {}; }
    [[nodiscard]] Result<void> write(ByteView) override { return {}; }
    [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out,
                                                Millis timeout) override {
        if (chunk_.empty() && !next_chunk()) {
            clock_ += std::max(timeout, Millis{0});
            return 0;
        }
        const std::size_t n = std::min(out.size(), chunk_.size());
        std::copy_n(chunk_.begin(), n, out.begin());
        delivered_.insert(delivered_.end(), chunk_.begin(),
                          chunk_.begin() + static_cast<std::ptrdiff_t>(n));
        chunk_ = chunk_.subspan(n);
        return n;
    }
    [[nodiscard]] Result<void> set_line(os::SerialLine, bool) override { return {}; }
    void discard_input() override { chunk_ = {}; }
    void sleep(Millis duration) override { clock_ += duration; }
    [[nodiscard]] TimePoint now() const override { return clock_; }

    // Every byte read so far, in order.
    [[nodiscard]] const Bytes& delivered() const { return delivered_; }

  private:
    // Takes the next chunk; false for a silence or the end of the input.
    bool next_chunk() {
        if (rest_.empty()) return false;
        const std::size_t length = std::min<std::size_t>(rest_[0], rest_.size() - 1);
        chunk_ = rest_.subspan(1, length);
        rest_ = rest_.subspan(1 + length);
        return !chunk_.empty();
    }

    std::string name_ = "/dev/ttyFUZZ";
    ByteView rest_;
    ByteView chunk_;
    Bytes delivered_;
    TimePoint clock_{};
};

bool contains(const Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

constexpr std::array<std::uint8_t, 3> kIai = {0x49, 0x41, 0x49};

// The bytes a good answer to reading `frame` is made of.
Bytes good_read_answer(bool dexdrive, std::uint16_t frame, ByteView data) {
    const Bytes sum = {frame_checksum(frame, data)};
    if (dexdrive) return concat({kIai, Bytes{kDexData}, data, sum});
    return concat({data, sum, Bytes{kStatusGood}});
}

// The bytes taken by the port since `from`.
Bytes taken_since(const ReplayPort& port, std::size_t from) {
    return Bytes(port.delivered().begin() + static_cast<std::ptrdiff_t>(from),
                 port.delivered().end());
}

// A frame's data to write: its number and a pattern.
Bytes data_of(std::uint16_t frame) {
    Bytes data(kFrameSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(frame * 7 + i);
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t options_byte = in.byte();
    const std::size_t count = in.byte() & 7;
    const ByteView ops = in.take(count * 3);

    ConnectOptions options;
    options.kind = std::array{DeviceKind::Auto, DeviceKind::MemCardDuino, DeviceKind::Ps1CardLink,
                              DeviceKind::DexDrive}[options_byte & 3];
    if (options_byte & 4) options.baud = kOldBaud;
    if (options_byte & 8) options.card_port = 2;
    options.settle = Millis{0};
    options.probe_timeout = Millis{50};
    options.answer_timeout = Millis{100};

    ReplayPort port(in.rest());
    Result<std::unique_ptr<CardDevice>> found = connect(port, options);
    if (!found) {
        QUORVIX_FUZZ_CHECK(!found.error().message().empty());
        return 0;
    }
    CardDevice& device = **found;
    const std::string description = device.description();
    const bool dexdrive = description == "DexDrive";
    if (dexdrive) {
        QUORVIX_FUZZ_CHECK(options.kind == DeviceKind::Auto ||
                           options.kind == DeviceKind::DexDrive);
        QUORVIX_FUZZ_CHECK(contains(port.delivered(), "IAI\x40PSX"));
        QUORVIX_FUZZ_CHECK(!options.card_port);
    } else if (description.starts_with("MemCARDuino ")) {
        QUORVIX_FUZZ_CHECK(options.kind == DeviceKind::Auto ||
                           options.kind == DeviceKind::MemCardDuino);
        QUORVIX_FUZZ_CHECK(contains(port.delivered(), "MCDINO"));
        QUORVIX_FUZZ_CHECK(!options.card_port);
    } else {
        QUORVIX_FUZZ_CHECK(description.starts_with("PS1CardLink "));
        QUORVIX_FUZZ_CHECK(options.kind == DeviceKind::Auto ||
                           options.kind == DeviceKind::Ps1CardLink);
        QUORVIX_FUZZ_CHECK(contains(port.delivered(), "PS1CLNK"));
    }

    for (std::size_t i = 0; i + 3 <= ops.size(); i += 3) {
        const auto frame =
            static_cast<std::uint16_t>((std::size_t{ops[i + 1]} << 8 | ops[i + 2]) % kFrameCount);
        const std::size_t before = port.delivered().size();
        switch (ops[i] % 5) {
            case 0: {
                Result<FrameRead> read = device.read_frame(frame);
                if (!read) {
                    QUORVIX_FUZZ_CHECK(!read.error().message().empty());
                    return 0;
                }
                if (read->data) {
                    QUORVIX_FUZZ_CHECK(read->data->size() == kFrameSize);
                    QUORVIX_FUZZ_CHECK(taken_since(port, before) ==
                                       good_read_answer(dexdrive, frame, *read->data));
                } else {
                    QUORVIX_FUZZ_CHECK(!read->fault.empty());
                }
                break;
            }
            case 1: {
                Result<std::string> written = device.write_frame(frame, data_of(frame));
                if (!written) {
                    QUORVIX_FUZZ_CHECK(!written.error().message().empty());
                    return 0;
                }
                if (written->empty()) {
                    const Bytes taken = taken_since(port, before);
                    if (dexdrive) {
                        QUORVIX_FUZZ_CHECK(taken == concat({kIai, Bytes{kDexWritten}}) ||
                                           taken == concat({kIai, Bytes{kDexSame}}));
                    } else {
                        QUORVIX_FUZZ_CHECK(taken == Bytes{kStatusGood});
                    }
                }
                break;
            }
            case 2:
                device.clear_line();
                QUORVIX_FUZZ_CHECK(port.delivered().size() == before);
                break;
            case 3: {
                std::size_t progressed = 0;
                Result<Bytes> card = read_all_frames(device, port.name(), [&](std::size_t done) {
                    QUORVIX_FUZZ_CHECK(done == ++progressed);
                });
                if (!card) {
                    QUORVIX_FUZZ_CHECK(card.error().message().starts_with("reading frame "));
                    return 0;
                }
                QUORVIX_FUZZ_CHECK(card->size() == kFrameCount * kFrameSize);
                QUORVIX_FUZZ_CHECK(progressed == kFrameCount);
                break;
            }
            default: {
                Bytes image(kFrameCount * kFrameSize);
                const auto second = static_cast<std::uint16_t>((frame + 1) % kFrameCount);
                const std::vector<std::uint16_t> frames = {frame, second};
                std::ranges::copy(data_of(frame),
                                  image.begin() + static_cast<std::ptrdiff_t>(frame * kFrameSize));
                std::vector<std::uint16_t> written;
                Result<void> done = write_frames(device, port.name(), image, frames, written, {});
                QUORVIX_FUZZ_CHECK(written.size() <= frames.size());
                QUORVIX_FUZZ_CHECK(std::equal(written.begin(), written.end(), frames.begin()));
                QUORVIX_FUZZ_CHECK(done.has_value() == (written.size() == frames.size()));
                if (!done) return 0;
                break;
            }
        }
    }
    return 0;
}
