#pragma once

// A BytePort that plays a device from a script, for the protocols' unit
// tests: each step is a write the program must make, byte for byte, and the
// bytes the device answers to it. Writes that depart from the script are
// recorded in mismatches() and get no answer.
//
// Time is the port's own: it stands still but for sleeps and reads. A read
// waits on that clock for the first byte due; with nothing due within its
// timeout it advances the clock by the timeout and gets nothing. By default
// an answer is due at once, all of it; set_byte_delay makes each byte come
// some time after the one before, as on a slow line.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "devices/port.h"
#include "os.h"

namespace quorvix::testing {

struct Step {
    Bytes write;
    Bytes answer;
};

class ScriptedPort final : public devices::BytePort {
  public:
    explicit ScriptedPort(std::vector<Step> script) : script_(std::move(script)) {}

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] Result<void> set_speed(unsigned baud) override;
    [[nodiscard]] Result<void> write(ByteView bytes) override;
    [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out,
                                                devices::Millis timeout) override;
    [[nodiscard]] Result<void> set_line(os::SerialLine line, bool raised) override;
    // Drops the bytes due by now; those still on their way come later.
    void discard_input() override;
    void sleep(devices::Millis duration) override;
    [[nodiscard]] devices::TimePoint now() const override { return clock_; }

    // Each answer byte of the steps written from now on is due `delay` after
    // the one before it (the first `delay` after the write).
    void set_byte_delay(std::chrono::microseconds delay) { byte_delay_ = delay; }

    // Every departure from the script, and the steps never reached.
    [[nodiscard]] std::vector<std::string> mismatches() const;
    // Speeds, lines and sleeps in order: "speed 115200", "DTR on", "RTS off", "sleep 300".
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }
    // Answer bytes that came after a step and were never read.
    [[nodiscard]] std::size_t unread() const { return input_.size(); }
    // When step `step` was written, on the port's clock; the clock starts at
    // its epoch.
    [[nodiscard]] devices::TimePoint written_at(std::size_t step) const {
        return written_at_.at(step);
    }

  private:
    struct Pending {
        std::uint8_t byte;
        devices::TimePoint due;
    };

    static std::string fmt_sleep(devices::Millis duration);

    std::string name_ = "/dev/ttyTEST";
    std::vector<Step> script_;
    std::size_t next_ = 0;
    std::deque<Pending> input_;
    devices::TimePoint clock_{};
    std::chrono::microseconds byte_delay_{0};
    std::vector<devices::TimePoint> written_at_;
    std::vector<std::string> mismatches_;
    std::vector<std::string> events_;
};

// Bytes from text, for scripts: bytes_of("MCDINO").
[[nodiscard]] Bytes bytes_of(std::string_view text);

// Concatenation, for scripts.
[[nodiscard]] Bytes join(std::initializer_list<ByteView> parts);

}  // namespace quorvix::testing
