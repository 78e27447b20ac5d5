#pragma once

// What read-card and write-card share: the device options, opening the port
// and finding the device on it, and reading the whole card with a progress
// line.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/device.h"
#include "devices/port.h"
#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct DeviceOptions {
    std::string device = "auto";  // -d, --device
    std::optional<int> port_slot;  // --port-slot 1|2 (PS1CardLink)
    std::optional<unsigned> baud;  // --baud
};

// -d/--device, --port-slot, --baud.
void define_device_options(CLI::App& sub, DeviceOptions& into);

// The help of the PORT positional of read-card and write-card.
inline constexpr char kPortHelp[] =
    "Serial port of the card reader (/dev/ttyACM0, /dev/ttyUSB0; COM3 on Windows)";

// The port, open, and the device found on it (which talks through the port).
struct CardReader {
    std::unique_ptr<devices::SerialBytePort> port;
    std::unique_ptr<devices::CardDevice> device;
    [[nodiscard]] const std::string& port_name() const { return port->name(); }
};

// The environment variable that shortens the waits before the first command
// (the reset wait, the power steps) to at most this many milliseconds. Meant
// for the tests' device simulator, which needs no wait.
inline constexpr char kSettleVariable[] = "QUORVIX_DEVICE_SETTLE_MS";
// The environment variable that sets every deadline for a device's answer
// (each identify command's and every other) to this many milliseconds: the
// tests choose a short one where they wait for silence and a generous one
// elsewhere, so that none depends on the machine's speed.
inline constexpr char kTimeoutVariable[] = "QUORVIX_DEVICE_TIMEOUT_MS";

[[nodiscard]] Result<CardReader> open_card_reader(const std::string& port,
                                                  const DeviceOptions& options);

// All 1024 frames, with the progress line "{action}: n of 1024, ..." on a
// terminal.
[[nodiscard]] Result<Bytes> read_whole_card(CardReader& reader, std::string_view action);

}  // namespace quorvix::commands
