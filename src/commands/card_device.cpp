/*
 * Defines the options for a card reader on a serial port and turns them into an open port with a
 * device connected on it. open_card_reader() opens the port, applies the options and the two
 * environment variables, and lets devices::connect find the device; read_whole_card() then reads
 * the frames through the reader it returned.
 */
#include "commands/card_device.h"

#include <fmt/format.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "commands/arguments.h"
#include "devices/detect.h"
#include "devices/transfer.h"
#include "os.h"
#include "progress.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// The milliseconds the environment variable `name` gives, if it holds a
// decimal number.
std::optional<devices::Millis> millis_from_env(const char* name) {
    const std::optional<std::string> value = os::get_env(name);
    unsigned ms = 0;
    if (value && !value->empty()) {
        const char* end = value->data() + value->size();
        auto [ptr, ec] = std::from_chars(value->data(), end, ms);
        // The whole value must be a number that fits: "50" gives 50 ms, while "50ms", "-5" or an
        // overflowing value counts as unset. "0" is a value, not unset.
        if (ec == std::errc{} && ptr == end) return devices::Millis{ms};
    }
    return std::nullopt;
}

devices::DeviceKind kind_named(std::string_view name) {
    for (const devices::DeviceName& row : devices::kDeviceNames) {
        if (row.name == name) return row.kind;
    }
    // A name outside the table falls back to detection. The option's choices come from the same
    // table, so a parsed option always finds its row.
    return devices::DeviceKind::Auto;
}

}  // namespace

void define_device_options(CLI::App& sub, DeviceOptions& into) {
    std::vector<std::string> names;
    for (const devices::DeviceName& row : devices::kDeviceNames) names.emplace_back(row.name);
    add_choice(sub, "-d,--device", into.device,
               "The device on PORT: memcarduino, ps1cardlink, dexdrive or auto (default: "
               "found by its answers)",
               "DEVICE", std::move(names));
    add_choice(sub, "--port-slot", into.port_slot, "PS1CardLink: the card port, 1 (default) or 2",
               "SLOT", {1, 2});
    add_positive_number(sub, "--baud", into.baud,
                        "Line speed instead of the device's own (115200 or 38400; DexDrive 38400)",
                        "RATE",
                        {std::to_string(devices::kFastBaud), std::to_string(devices::kOldBaud)});
}

Result<CardReader> open_card_reader(const std::string& port, const DeviceOptions& options) {
    CardReader reader;
    auto opened = devices::SerialBytePort::open(port, text::visible(port));
    if (!opened) return std::unexpected(std::move(opened.error()));
    // The reader must own the port before connecting, because the device keeps talking through it.
    // Returning the reader moves the pointers and leaves the port object where it is.
    reader.port = std::move(*opened);
    devices::ConnectOptions connect{kind_named(options.device), options.baud, options.port_slot};
    connect.settle = millis_from_env(kSettleVariable).value_or(devices::kResetWait);
    // Without the variable, both timeouts keep the defaults of ConnectOptions.
    if (const std::optional<devices::Millis> timeout = millis_from_env(kTimeoutVariable)) {
        connect.probe_timeout = *timeout;
        connect.answer_timeout = *timeout;
    }
    auto device = devices::connect(*reader.port, connect);
    if (!device) return std::unexpected(std::move(device.error()));
    reader.device = std::move(*device);
    return reader;
}

Result<Bytes> read_whole_card(CardReader& reader, std::string_view action) {
    // Lives until the read returns, and is moved on by the callback with the count of frames done.
    ProgressLine progress(std::string(action), devices::kFrameCount);
    return devices::read_all_frames(*reader.device, reader.port_name(),
                                    [&](std::size_t done) { progress.update(done); });
}

}  // namespace quorvix::commands
