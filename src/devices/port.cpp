/*
 * Builds timed reads, line clearing and message texts on top of any BytePort, and implements the
 * port for real serial hardware. SerialBytePort hands each call to the os layer and turns a
 * failure into an error that names the port as the user knows it. Running out of time is not an
 * error at this level: a read comes back short, and the caller decides what that means, usually by
 * way of no_answer.
 */
#include "devices/port.h"

#include <fmt/format.h>

#include <cerrno>

namespace quorvix::devices {

Result<Bytes> read_exactly(BytePort& port, std::size_t count, Millis timeout) {
    Bytes out(count);
    std::size_t got = 0;
    // Fixed once, before the loop, so a device that trickles bytes cannot stretch the wait by
    // starting the timeout again with each one.
    const TimePoint deadline = port.now() + timeout;
    while (got < count) {
        // The cast cuts off fractions, so less than a whole millisecond left counts as none and
        // ends the read.
        const auto left = std::chrono::duration_cast<Millis>(deadline - port.now());
        if (left.count() <= 0) break;
        auto n = port.read_some(std::span(out).subspan(got), left);
        // Bytes already received are dropped when the port itself fails.
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) break;
        got += *n;
    }
    out.resize(got);
    return out;
}

void drain(BytePort& port, Millis quiet) {
    // The wait must come before the discard; the other way round, bytes arriving during the wait
    // would stay and be taken for the next answer.
    port.sleep(quiet);
    port.discard_input();
}

Error no_answer(const BytePort& port, Millis timeout, std::string_view expected, std::size_t got,
                std::size_t count) {
    std::string message = fmt::format("no answer from {} within {} ms: expected {}", port.name(),
                                      timeout.count(), expected);
    // Complete silence leaves this part out, so a message with a count means that the device did
    // send something.
    if (got > 0) message += fmt::format(" (got {} of {} bytes)", got, count);
    return Error(std::move(message));
}

std::string hex_bytes(ByteView bytes) {
    constexpr std::size_t kShown = 16;
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        if (i > 0) out += ' ';
        out += fmt::format("{:02X}", bytes[i]);
    }
    // Exactly 16 bytes are shown whole; from 17 on, the first 16 are followed by the dots.
    if (bytes.size() > kShown) out += " ...";
    return out;
}

Result<std::unique_ptr<SerialBytePort>> SerialBytePort::open(const std::string& name,
                                                             std::string shown) {
    auto port = os::open_serial(name);
    if (!port) {
        return std::unexpected(port.error().to_error().context(fmt::format("opening {}", shown)));
    }
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<SerialBytePort>(new SerialBytePort(std::move(*port), std::move(shown)));
}

Result<void> SerialBytePort::set_speed(unsigned baud) {
    if (auto set = os::set_serial_speed(port_, baud); !set) {
        return std::unexpected(
            set.error().to_error().context(fmt::format("setting {} to {} baud", shown_, baud)));
    }
    return {};
}

Result<void> SerialBytePort::write(ByteView bytes) {
    if (auto written = os::write_serial(port_, bytes); !written) {
        return std::unexpected(
            written.error().to_error().context(fmt::format("writing to {}", shown_)));
    }
    return {};
}

Result<std::size_t> SerialBytePort::read_some(std::span<std::uint8_t> out, Millis timeout) {
    auto n = os::read_serial(port_, out, timeout);
    if (!n) {
        // Whatever the os layer reports, a failed read is shown as a lost device.
        return std::unexpected(n.error().to_error().context(
            fmt::format("reading from {}: the device is gone (unplugged?)", shown_)));
    }
    return *n;
}

// ENOTTY and EINVAL count as success, so a caller cannot tell from the result whether the line
// really moved.
Result<void> SerialBytePort::set_line(os::SerialLine line, bool raised) {
    auto set = os::set_serial_line(port_, line, raised);
    // A pseudo-terminal or an adapter without the line.
    if (!set && set.error().errnum != ENOTTY && set.error().errnum != EINVAL) {
        return std::unexpected(set.error().to_error().context(
            fmt::format("setting {} of {}", line == os::SerialLine::Dtr ? "DTR" : "RTS", shown_)));
    }
    return {};
}

void SerialBytePort::discard_input() { os::discard_serial_input(port_); }

void SerialBytePort::sleep(Millis duration) { os::sleep_for(duration); }

}  // namespace quorvix::devices
