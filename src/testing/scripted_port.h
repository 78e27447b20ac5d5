#pragma once

// A BytePort that plays a device from a script, for the protocols' unit
// tests: each step is a write the program must make, byte for byte, and the
// bytes the device answers to it. Nothing waits: a read with nothing left to
// give times out at once. Writes that depart from the script are recorded in
// mismatches() and get no answer.

#include <cstddef>
#include <string>
#include <vector>

#include "devices/port.h"
#include "os.h"

namespace quorvix::testing {

using devices::Bytes;

struct Step {
    Bytes write;
    Bytes answer;
};

class ScriptedPort final : public devices::BytePort {
  public:
    explicit ScriptedPort(std::vector<Step> script) : script_(std::move(script)) {}

    [[nodiscard]] const std::string& name() const override { return name_; }
    [[nodiscard]] Result<void> set_speed(unsigned baud) override;
    [[nodiscard]] Result<void> write(devices::ByteView bytes) override;
    [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> out,
                                                devices::Millis timeout) override;
    [[nodiscard]] Result<void> set_line(os::SerialLine line, bool raised) override;
    void discard_input() override { input_.clear(); }
    void sleep(devices::Millis duration) override { events_.push_back(fmt_sleep(duration)); }

    // Every departure from the script, and the steps never reached.
    [[nodiscard]] std::vector<std::string> mismatches() const;
    // Speeds, lines and sleeps in order: "speed 115200", "DTR on", "RTS off", "sleep 300".
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }
    // Answer bytes that came after a step and were never read.
    [[nodiscard]] std::size_t unread() const { return input_.size(); }

  private:
    static std::string fmt_sleep(devices::Millis duration);

    std::string name_ = "/dev/ttyTEST";
    std::vector<Step> script_;
    std::size_t next_ = 0;
    Bytes input_;
    std::vector<std::string> mismatches_;
    std::vector<std::string> events_;
};

// Bytes from text, for scripts: bytes_of("MCDINO").
[[nodiscard]] Bytes bytes_of(std::string_view text);

// Concatenation, for scripts.
[[nodiscard]] Bytes join(std::initializer_list<devices::ByteView> parts);

}  // namespace quorvix::testing
