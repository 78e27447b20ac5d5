#pragma once

// Finding the device behind a port: the one the user named, or (auto) the
// first that answers, tried in this order: the MemCARDuino/PS1CardLink
// identify command A0 at 115200 baud, the same at 38400 (older firmware),
// then the DexDrive's INIT at 38400. A --baud given replaces the speeds
// tried.

#include <memory>
#include <optional>
#include <string_view>

#include "devices/device.h"
#include "devices/port.h"
#include "error.h"

namespace quorvix::devices {

enum class DeviceKind { Auto, MemCardDuino, Ps1CardLink, DexDrive };

// As -d/--device takes them.
struct DeviceName {
    std::string_view name;
    DeviceKind kind;
};
inline constexpr DeviceName kDeviceNames[] = {
    {"auto", DeviceKind::Auto},
    {"memcarduino", DeviceKind::MemCardDuino},
    {"ps1cardlink", DeviceKind::Ps1CardLink},
    {"dexdrive", DeviceKind::DexDrive},
};

inline constexpr unsigned kFastBaud = 115200;
inline constexpr unsigned kOldBaud = 38400;
inline constexpr Millis kResetWait{2000};    // a MemCARDuino restarting after the open
inline constexpr Millis kPowerStep{300};     // each half of the DexDrive's RTS toggle
inline constexpr Millis kProbeTimeout{500};  // for each identify command tried

struct ConnectOptions {
    DeviceKind kind = DeviceKind::Auto;
    std::optional<unsigned> baud;
    std::optional<int> card_port;  // PS1CardLink: 1 or 2
    // At most this long for each wait before the first command (the reset
    // wait, the power steps): the device simulator of the tests needs none.
    Millis settle = kResetWait;
    // The deadlines for the answer to each identify command and for every
    // answer of the device found.
    Millis probe_timeout = kProbeTimeout;
    Millis answer_timeout = kFrameTimeout;
};

[[nodiscard]] Result<std::unique_ptr<CardDevice>> connect(BytePort& port,
                                                          const ConnectOptions& options);

}  // namespace quorvix::devices
