/*
 * Finds which device answers on a port and returns it opened. connect() lets the port settle, then
 * sends the A0 probe at each speed through try_mcd and, where the kind allows it, tries the
 * DexDrive through try_dexdrive. Both helpers have three outcomes: an open device, an empty
 * pointer when none answered, or an error; only the empty pointer lets the search go on. Bytes
 * that named no device are carried along for the final message.
 */
#include "devices/detect.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "devices/dexdrive.h"
#include "devices/memcarduino.h"

namespace quorvix::devices {

namespace {

// Auto leaves the switch by break to reach the closing text, which names all three kinds and so
// fits a search for any of them.
std::string_view kind_title(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::MemCardDuino:
            return kMemCardDuino.name;
        case DeviceKind::Ps1CardLink:
            return kPs1CardLink.name;
        case DeviceKind::DexDrive:
            return "DexDrive";
        case DeviceKind::Auto:
            break;
    }
    return "MemCARDuino, PS1CardLink or DexDrive";
}

// Two speeds give "115200 and 38400 baud", a single one "57600 baud"; with three or more, commas
// come before the last "and".
std::string speeds_text(const std::vector<unsigned>& speeds) {
    std::string out;
    for (std::size_t i = 0; i < speeds.size(); ++i) {
        if (i > 0) out += i + 1 == speeds.size() ? " and " : ", ";
        out += fmt::format("{}", speeds[i]);
    }
    return out + " baud";
}

// The A0 probes at each speed; the device, nothing, or an error. `heard`
// collects what came back that named no device.
Result<std::unique_ptr<CardDevice>> try_mcd(BytePort& port, const ConnectOptions& options,
                                            const std::vector<unsigned>& speeds, Bytes& heard) {
    for (unsigned baud : speeds) {
        if (auto set = port.set_speed(baud); !set) return std::unexpected(std::move(set.error()));
        // Bytes left over from the wait or from the previous speed would otherwise be read as the
        // answer to this probe.
        port.discard_input();
        auto identity = identify_mcd(port, options.probe_timeout);
        if (!identity) return std::unexpected(std::move(identity.error()));
        if (identity->variant == nullptr) {
            // The first answer that is not empty is kept: E0 heard at 115200 stays even if 38400
            // brings other bytes.
            if (heard.empty()) heard = std::move(identity->answer);
            continue;
        }
        const McdVariant& found = *identity->variant;
        // Variants are compared by address, so identify_mcd has to point at these very constants;
        // an equal copy would match neither named kind.
        const bool wanted =
            options.kind == DeviceKind::Auto ||
            (options.kind == DeviceKind::MemCardDuino && &found == &kMemCardDuino) ||
            (options.kind == DeviceKind::Ps1CardLink && &found == &kPs1CardLink);
        if (!wanted) {
            return fail(fmt::format("the device on {} is a {}, not a {} (use -d auto, or -d {})",
                                    port.name(), found.name, kind_title(options.kind),
                                    &found == &kMemCardDuino ? "memcarduino" : "ps1cardlink"));
        }
        if (options.card_port && &found != &kPs1CardLink) {
            return fail(fmt::format("--port-slot is for a PS1CardLink; the device on {} is a {}",
                                    port.name(), found.name));
        }
        auto device = McdDevice::open(port, found, options.card_port, options.answer_timeout);
        if (!device) return std::unexpected(std::move(device.error()));
        return std::unique_ptr<CardDevice>(std::move(*device));
    }
    return std::unique_ptr<CardDevice>();
}

Result<std::unique_ptr<CardDevice>> try_dexdrive(BytePort& port, const ConnectOptions& options,
                                                 unsigned baud) {
    if (auto set = port.set_speed(baud); !set) return std::unexpected(std::move(set.error()));
    auto drive = DexDrive::open(port, std::min(kPowerStep, options.settle), options.probe_timeout,
                                options.answer_timeout);
    if (!drive) return std::unexpected(std::move(drive.error()));
    // An empty drive passes this check, so that silence reaches connect() as an empty pointer and
    // not as a complaint about --port-slot.
    if (*drive && options.card_port) {
        return fail(fmt::format("--port-slot is for a PS1CardLink; the device on {} is a DexDrive",
                                port.name()));
    }
    return std::unique_ptr<CardDevice>(std::move(*drive));
}

}  // namespace

Result<std::unique_ptr<CardDevice>> connect(BytePort& port, const ConnectOptions& options) {
    const bool mcd = options.kind != DeviceKind::DexDrive;
    const bool dex = options.kind == DeviceKind::DexDrive || options.kind == DeviceKind::Auto;
    std::vector<unsigned> speeds;
    if (options.baud) {
        speeds = {*options.baud};
    } else if (mcd) {
        speeds = {kFastBaud, kOldBaud};
    } else {
        speeds = {kDexDriveBaud};
    }
    Bytes heard;
    if (mcd) {
        if (auto set = port.set_speed(speeds.front()); !set)
            return std::unexpected(std::move(set.error()));
        // A shorter settle cuts this wait: the default gives the full 2000 ms, a settle of 0 gives
        // none.
        port.sleep(std::min(kResetWait, options.settle));
        auto device = try_mcd(port, options, speeds, heard);
        // An unwanted device, or one that fails after it was identified, ends the search here with
        // its error; the DexDrive is tried only after an empty pointer.
        if (!device || *device) return device;
    }
    if (dex) {
        auto device = try_dexdrive(port, options, options.baud.value_or(kDexDriveBaud));
        if (!device || *device) return device;
    }
    std::vector<unsigned> tried = speeds;
    if (dex && !options.baud && mcd) tried = {kFastBaud, kOldBaud};
    std::string message = fmt::format("no {} answered on {} at {}", kind_title(options.kind),
                                      port.name(), speeds_text(tried));
    if (!heard.empty()) message += fmt::format(" (the port sent {})", hex_bytes(heard));
    return fail(message);
}

}  // namespace quorvix::devices
