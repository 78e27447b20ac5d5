/*
 * Computes the XOR checksum of a frame and turns status bytes into text for messages; a status
 * outside the three named ones is still shown in hex, such as "0x45 (unknown)".
 */
#include "devices/device.h"

#include <fmt/format.h>

namespace quorvix::devices {

std::uint8_t frame_checksum(std::uint16_t frame, ByteView data) {
    std::uint8_t sum = high_byte(frame) ^ low_byte(frame);
    for (std::uint8_t b : data) sum ^= b;
    return sum;
}

std::string status_text(std::uint8_t status) {
    switch (status) {
        case kStatusGood:
            return "0x47 (good)";
        case kStatusBadChecksum:
            return "0x4E (bad checksum)";
        case kStatusBadFrame:
            return "0xFF (bad frame, or no card)";
        default:
            return fmt::format("0x{:02X} (unknown)", status);
    }
}

}  // namespace quorvix::devices
