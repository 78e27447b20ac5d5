/*
 * Plays the device side of a serial conversation from a list of steps, on a clock that moves only
 * when the caller sleeps or reads. A write that matches the current step queues that step's answer
 * with a due time for each byte, and reads hand out the bytes whose time has come. Departures are
 * collected as text instead of returned as errors, so a test has to look at mismatches() at the
 * end.
 */
#include "testing/scripted_port.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvix::testing {

Result<void> ScriptedPort::set_speed(unsigned baud) {
    events_.push_back(fmt::format("speed {}", baud));
    return {};
}

Result<void> ScriptedPort::write(ByteView bytes) {
    const Bytes written(bytes.begin(), bytes.end());
    if (next_ >= script_.size()) {
        mismatches_.push_back(
            fmt::format("write after the script: {}", devices::hex_bytes(written)));
        return {};
    }
    const Step& step = script_[next_];
    // A wrong write leaves next_ where it is, so the same step is still expected and a later
    // correct write can match it. The whole step must come in one call; two halves give two
    // mismatches.
    if (written != step.write) {
        mismatches_.push_back(fmt::format("step {}: expected {}, got {}", next_,
                                          devices::hex_bytes(step.write),
                                          devices::hex_bytes(written)));
        return {};
    }
    ++next_;
    written_at_.push_back(clock_);
    // A new answer queues behind bytes still on their way, which keeps input_ sorted by due time,
    // as the reads rely on. With the clock at 10, the last byte due at 30 and a delay of 5, the
    // new bytes are due at 35, 40 and so on.
    devices::TimePoint due = input_.empty() ? clock_ : std::max(clock_, input_.back().due);
    for (std::uint8_t b : step.answer) {
        due += byte_delay_;
        input_.push_back(Pending{b, due});
    }
    return {};
}

Result<std::size_t> ScriptedPort::read_some(std::span<std::uint8_t> out, devices::Millis timeout) {
    // A negative timeout would otherwise turn the clock back.
    timeout = std::max(timeout, devices::Millis{0});
    if (input_.empty() || input_.front().due > clock_ + timeout) {
        clock_ += timeout;
        return 0;
    }
    // Jumps only to the first byte's due time, not to the end of the timeout, so with a byte delay
    // a read often returns fewer bytes than `out` can hold.
    clock_ = std::max(clock_, input_.front().due);
    std::size_t n = 0;
    while (n < out.size() && !input_.empty() && input_.front().due <= clock_) {
        out[n++] = input_.front().byte;
        input_.pop_front();
    }
    return n;
}

void ScriptedPort::discard_input() {
    while (!input_.empty() && input_.front().due <= clock_) input_.pop_front();
}

void ScriptedPort::sleep(devices::Millis duration) {
    events_.push_back(fmt_sleep(duration));
    clock_ += duration;
}

Result<void> ScriptedPort::set_line(os::SerialLine line, bool raised) {
    events_.push_back(
        fmt::format("{} {}", line == os::SerialLine::Dtr ? "DTR" : "RTS", raised ? "on" : "off"));
    return {};
}

std::vector<std::string> ScriptedPort::mismatches() const {
    std::vector<std::string> out = mismatches_;
    if (next_ < script_.size()) out.push_back(fmt::format("steps {}.. never written", next_));
    return out;
}

std::string ScriptedPort::fmt_sleep(devices::Millis duration) {
    return fmt::format("sleep {}", duration.count());
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes join(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace quorvix::testing
