/*
 * Recognises devices that speak the MemCARDuino command set and reads and writes their frames.
 * identify_mcd runs first and names the variant, which the caller hands to McdDevice::open; that
 * asks for the firmware version, chooses a card port where the device has a choice, and creates
 * the object. read_frame and write_frame then each send one command and wait for an answer of
 * fixed length. A bad status or checksum is returned as a fault to retry, while a missing or short
 * answer is an error.
 */
#include "devices/memcarduino.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorvix::devices {

namespace {

// Compares the start alone: a longer answer still matches, a shorter one does not.
bool answered(const Bytes& answer, std::string_view id) {
    return answer.size() >= id.size() && std::equal(id.begin(), id.end(), answer.begin());
}

// A PS1CardLink takes its card port without answering; anything it might
// send all the same is dropped before the next command.
constexpr Millis kCardPortSettle{50};

}  // namespace

Result<McdIdentity> identify_mcd(BytePort& port, Millis timeout) {
    const std::array<std::uint8_t, 1> command{kMcdIdentify};
    if (auto sent = port.write(command); !sent) return std::unexpected(std::move(sent.error()));
    // Six bytes is the length of the shorter ID. Asking for seven at once would make a MemCARDuino
    // run into the timeout.
    auto answer = read_exactly(port, kMemCardDuino.id.size(), timeout);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answered(*answer, kMemCardDuino.id)) return McdIdentity{&kMemCardDuino, std::move(*answer)};
    // "PS1CLN" is as much of the longer ID as six bytes can show, so one more byte is fetched and
    // the whole is compared again.
    if (answered(*answer, kPs1CardLink.id.substr(0, kMemCardDuino.id.size()))) {
        auto rest = read_exactly(port, kPs1CardLink.id.size() - answer->size(), timeout);
        if (!rest) return std::unexpected(std::move(rest.error()));
        answer->insert(answer->end(), rest->begin(), rest->end());
        if (answered(*answer, kPs1CardLink.id))
            return McdIdentity{&kPs1CardLink, std::move(*answer)};
    }
    // An unknown or silent device is not an error: the variant is null and the answer holds what
    // came, possibly nothing.
    return McdIdentity{nullptr, std::move(*answer)};
}

Result<std::unique_ptr<McdDevice>> McdDevice::open(BytePort& port, const McdVariant& variant,
                                                   std::optional<int> card_port, Millis timeout) {
    const std::array<std::uint8_t, 1> ask{kMcdVersion};
    if (auto sent = port.write(ask); !sent) return std::unexpected(std::move(sent.error()));
    auto version = read_exactly(port, 1, timeout);
    if (!version) return std::unexpected(std::move(version.error()));
    if (version->empty()) {
        return std::unexpected(
            no_answer(port, timeout, fmt::format("the {}'s firmware version", variant.name), 0, 1));
    }
    const std::uint8_t v = (*version)[0];
    // The variant is compared by address, so callers must pass kPs1CardLink itself and not a copy
    // of it. Version 0x11 is 1.1, the first to qualify.
    const bool has_ports = &variant == &kPs1CardLink && v >= kCardPortVersion;
    // Card port 1 is accepted on a device without a choice, and so is no card port at all.
    if (card_port && *card_port != 1 && !has_ports) {
        return fail(fmt::format("the {} on {} (firmware {}.{}) has no card port {}", variant.name,
                                port.name(), v >> 4, v & 0x0F, *card_port));
    }
    if (has_ports) {
        // Card ports count from 1 for the caller but from 0 on the line, so port 2 is sent as 1.
        // Port 1 is chosen even when none was asked for, so the device does not stay on one chosen
        // earlier.
        const std::array<std::uint8_t, 2> choose{
            kMcdCardPort, static_cast<std::uint8_t>(card_port.value_or(1) - 1)};
        if (auto sent = port.write(choose); !sent) return std::unexpected(std::move(sent.error()));
        drain(port, kCardPortSettle);
    }
    // The card port stays empty on a device without a choice, and description() then leaves it
    // out.
    return std::unique_ptr<McdDevice>(new McdDevice(
        port, variant, v, has_ports ? card_port.value_or(1) : std::optional<int>{}, timeout));
}

std::string McdDevice::description() const {
    std::string out = fmt::format("{} {}.{}", variant_.name, version_ >> 4, version_ & 0x0F);
    if (card_port_) out += fmt::format(", card port {}", *card_port_);
    return out;
}

Result<FrameRead> McdDevice::read_frame(std::uint16_t frame) {
    // High byte first, unlike the DexDrive's READ: frame 0x0203 goes out as 02 03.
    const std::array<std::uint8_t, 3> command{kMcdRead, high_byte(frame), low_byte(frame)};
    if (auto sent = port_.write(command); !sent) return std::unexpected(std::move(sent.error()));
    auto answer = read_exactly(port_, kMcdReadAnswer, timeout_);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->size() < kMcdReadAnswer) {
        return std::unexpected(no_answer(port_, timeout_,
                                         fmt::format("frame {} from the {}", frame, variant_.name),
                                         answer->size(), kMcdReadAnswer));
    }
    // The status is the last of the 130 bytes, at index 129, after the checksum at 128. It is
    // looked at first, so a refused frame is reported by its status and not as a checksum
    // mismatch.
    const std::uint8_t status = (*answer)[kFrameSize + 1];
    if (status != kStatusGood) {
        return FrameRead{std::nullopt, fmt::format("the {} answered status {}", variant_.name,
                                                   status_text(status))};
    }
    const std::uint8_t sent_sum = (*answer)[kFrameSize];
    // The checksum has to be saved before this cut, which leaves the 128 data bytes for the sum
    // and for the caller.
    answer->resize(kFrameSize);
    const std::uint8_t sum = frame_checksum(frame, *answer);
    if (sent_sum != sum) {
        return FrameRead{std::nullopt,
                         fmt::format("the checksum does not match (the {} sent 0x{:02X}, the "
                                     "frame gives 0x{:02X})",
                                     variant_.name, sent_sum, sum)};
    }
    return FrameRead{std::move(*answer), {}};
}

Result<std::string> McdDevice::write_frame(std::uint16_t frame, ByteView data) {
    // One write: some firmware reads the frame with a short timeout.
    Bytes command{kMcdWrite, high_byte(frame), low_byte(frame)};
    command.insert(command.end(), data.begin(), data.end());
    // The checksum covers the frame number and data but not the command byte, and brings the
    // command to 3 + 128 + 1 = 132 bytes.
    command.push_back(frame_checksum(frame, data));
    if (auto sent = port_.write(command); !sent) return std::unexpected(std::move(sent.error()));
    auto answer = read_exactly(port_, 1, timeout_);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->empty()) {
        return std::unexpected(no_answer(
            port_, timeout_,
            fmt::format("the {}'s status after writing frame {}", variant_.name, frame), 0, 1));
    }
    const std::uint8_t status = (*answer)[0];
    if (status == kStatusGood) return std::string();
    // Returned as a value and not as an error, so the caller can write the frame again.
    return fmt::format("the {} answered status {}", variant_.name, status_text(status));
}

}  // namespace quorvix::devices
