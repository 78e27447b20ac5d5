#pragma once

// A memory card as the serial devices see it: 1024 frames of 128 bytes
// (frame n is bytes n x 128 .. n x 128 + 127 of the raw image), each sent
// with a checksum, the XOR of the frame number's two bytes and the 128 data
// bytes. Reads and writes answer with a status byte: 0x47 "G" good, 0x4E "N"
// bad checksum, 0xFF bad frame (which some devices also give for no card).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/port.h"
#include "error.h"

namespace quorvix::devices {

inline constexpr std::size_t kFrameSize = 128;
inline constexpr std::size_t kFrameCount = 1024;  // 131072 / 128

inline constexpr std::uint8_t kStatusGood = 0x47;         // "G"
inline constexpr std::uint8_t kStatusBadChecksum = 0x4E;  // "N"
inline constexpr std::uint8_t kStatusBadFrame = 0xFF;

// How long a device may take over one frame's answer (and the other
// answers of a device found).
inline constexpr Millis kFrameTimeout{1000};
// How long the line is given to fall quiet before a frame is asked again.
inline constexpr Millis kRetrySettle{50};

[[nodiscard]] std::uint8_t frame_checksum(std::uint16_t frame, ByteView data);

[[nodiscard]] constexpr std::uint8_t high_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
[[nodiscard]] constexpr std::uint8_t low_byte(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// "0x4E (bad checksum)" and the like.
[[nodiscard]] std::string status_text(std::uint8_t status);

// One frame's answer: the data, or what was wrong with it (a bad checksum or
// status, worth asking again).
struct FrameRead {
    std::optional<Bytes> data;
    std::string fault;
};

// A card reader. Every error it returns is final (no answer in time, the
// device gone, no card); faults are retried by the caller.
class CardDevice {
  public:
    CardDevice() = default;
    CardDevice(const CardDevice&) = delete;
    CardDevice& operator=(const CardDevice&) = delete;
    virtual ~CardDevice() = default;

    // "MemCARDuino 0.2", "PS1CardLink 1.1, card port 2", "DexDrive".
    [[nodiscard]] virtual std::string description() const = 0;
    [[nodiscard]] virtual Result<FrameRead> read_frame(std::uint16_t frame) = 0;
    // Empty when written; otherwise the fault.
    [[nodiscard]] virtual Result<std::string> write_frame(std::uint16_t frame, ByteView data) = 0;
    // Before a frame is asked again after a fault: waits kRetrySettle and
    // drops what came, so that a stray byte, or the rest of an answer out of
    // step, does not spoil every answer after it.
    virtual void clear_line() = 0;
};

}  // namespace quorvix::devices
