#include "testing/scripted_port.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvix::testing {

Result<void> ScriptedPort::set_speed(unsigned baud) {
    events_.push_back(fmt::format("speed {}", baud));
    return {};
}

Result<void> ScriptedPort::write(devices::ByteView bytes) {
    const Bytes written(bytes.begin(), bytes.end());
    if (next_ >= script_.size()) {
        mismatches_.push_back(
            fmt::format("write after the script: {}", devices::hex_bytes(written)));
        return {};
    }
    const Step& step = script_[next_];
    if (written != step.write) {
        mismatches_.push_back(fmt::format("step {}: expected {}, got {}", next_,
                                          devices::hex_bytes(step.write),
                                          devices::hex_bytes(written)));
        return {};
    }
    ++next_;
    input_.insert(input_.end(), step.answer.begin(), step.answer.end());
    return {};
}

Result<std::size_t> ScriptedPort::read_some(std::span<std::uint8_t> out, devices::Millis) {
    const std::size_t n = std::min(out.size(), input_.size());
    std::copy_n(input_.begin(), n, out.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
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

Bytes join(std::initializer_list<devices::ByteView> parts) {
    Bytes out;
    for (devices::ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace quorvix::testing
