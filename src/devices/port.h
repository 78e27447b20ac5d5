#pragma once

// What the device protocols talk to: a byte stream with timeouts and the two
// modem control lines. The program's port is a serial port (SerialBytePort);
// the protocols' unit tests drive them with a scripted one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "error.h"
#include "os.h"

namespace quorvix::devices {

using Millis = std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

class BytePort {
  public:
    BytePort() = default;
    BytePort(const BytePort&) = delete;
    BytePort& operator=(const BytePort&) = delete;
    virtual ~BytePort() = default;

    // The port as messages show it ("/dev/ttyUSB0", "COM3").
    [[nodiscard]] virtual const std::string& name() const = 0;
    [[nodiscard]] virtual Result<void> set_speed(unsigned baud) = 0;
    [[nodiscard]] virtual Result<void> write(ByteView bytes) = 0;
    // What has arrived, up to out.size() bytes, waiting at most `timeout` for
    // the first: 0 when nothing came.
    [[nodiscard]] virtual Result<std::size_t> read_some(std::span<std::uint8_t> out,
                                                        Millis timeout) = 0;
    // A port without modem control lines takes this as done.
    [[nodiscard]] virtual Result<void> set_line(os::SerialLine line, bool raised) = 0;
    // Drops what has arrived and not been read.
    virtual void discard_input() = 0;
    virtual void sleep(Millis duration) = 0;
    // The clock that timeouts are measured on: the system's monotonic clock,
    // or a scripted port's own.
    [[nodiscard]] virtual TimePoint now() const = 0;
};

// Reads `count` bytes, all within `timeout` from now. Fewer come back when
// the time ran out.
[[nodiscard]] Result<Bytes> read_exactly(BytePort& port, std::size_t count, Millis timeout);

// Gives the line `quiet` to finish what the device may still be sending,
// then drops everything unread.
void drain(BytePort& port, Millis quiet);

// The error for an answer that did not come in time: names the port, what
// was expected and how much of it came.
[[nodiscard]] Error no_answer(const BytePort& port, Millis timeout, std::string_view expected,
                              std::size_t got, std::size_t count);

// Bytes as "45 30 ..." for messages, at most 16 of them.
[[nodiscard]] std::string hex_bytes(ByteView bytes);

// A serial port of the system.
class SerialBytePort final : public BytePort {
  public:
    // `name` as typed; `shown` as messages show it.
    [[nodiscard]] static Result<std::unique_ptr<SerialBytePort>> open(const std::string& name,
                                                                      std::string shown);

    [[nodiscard]] const std::string& name() const override { return shown_; }
    [[nodiscard]] Result<void> set_speed(unsigned baud) override;
    [[nodiscard]] Result<void> write(ByteView bytes) override;
    [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out,
                                                Millis timeout) override;
    [[nodiscard]] Result<void> set_line(os::SerialLine line, bool raised) override;
    void discard_input() override;
    void sleep(Millis duration) override;
    [[nodiscard]] TimePoint now() const override { return os::monotonic_now(); }

  private:
    SerialBytePort(os::SerialPort port, std::string shown)
        : port_(std::move(port)), shown_(std::move(shown)) {}

    os::SerialPort port_;
    std::string shown_;
};

}  // namespace quorvix::devices
