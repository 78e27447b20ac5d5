#pragma once

// The DexDrive: 38400 baud 8N1, half duplex, powered by DTR held high. Every
// command and every answer starts with "IAI" (49 41 49):
//
//   00 + 17 arbitrary bytes  INIT      -> 40 "PSX" and the firmware
//   27                       handshake, sent within about 100 ms of the ID
//   01                       STATUS    -> 22 no card, 23 card
//   02 LSB MSB               READ      -> 41 + 128 data + checksum, or 22
//   04 MSB LSB rev(MSB) rev(LSB) + 128 data + checksum
//                            WRITE     -> 28 written, 29 same as before,
//                                         22 no card, 21 error
//
// READ takes the frame number low byte first; WRITE takes it high byte first
// and then both bytes again with their bits reversed, and its checksum is the
// XOR of every argument byte before it. Some drives power up only after RTS
// has been dropped and raised again, 300 ms each.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "devices/device.h"
#include "devices/port.h"
#include "error.h"

namespace quorvix::devices {

inline constexpr unsigned kDexDriveBaud = 38400;
inline constexpr std::uint8_t kDexInit = 0x00;
inline constexpr std::uint8_t kDexStatus = 0x01;
inline constexpr std::uint8_t kDexRead = 0x02;
inline constexpr std::uint8_t kDexWrite = 0x04;
inline constexpr std::uint8_t kDexHandshake = 0x27;
inline constexpr std::uint8_t kDexNoCard = 0x22;
inline constexpr std::uint8_t kDexCard = 0x23;
inline constexpr std::uint8_t kDexId = 0x40;
inline constexpr std::uint8_t kDexData = 0x41;
inline constexpr std::uint8_t kDexWritten = 0x28;
inline constexpr std::uint8_t kDexSame = 0x29;
inline constexpr std::uint8_t kDexError = 0x21;
inline constexpr std::size_t kDexInitFiller = 17;

// The byte with its bits in the opposite order (0x01 -> 0x80).
[[nodiscard]] std::uint8_t reverse_bits(std::uint8_t b);

// The WRITE command for one frame, "IAI" included.
[[nodiscard]] Bytes dexdrive_write_command(std::uint16_t frame, ByteView data);

class DexDrive final : public CardDevice {
  public:
    // Powers the drive (DTR, RTS off and on with `power_step` each), sends
    // INIT and the handshake and asks for a card. Nothing when no DexDrive
    // answered INIT within `timeout`; an error for no card. Every answer
    // after INIT is waited for at most `answer_timeout`.
    [[nodiscard]] static Result<std::unique_ptr<DexDrive>> open(
        BytePort& port, Millis power_step, Millis timeout, Millis answer_timeout = kFrameTimeout);

    [[nodiscard]] std::string description() const override { return "DexDrive"; }
    // A reply that does not start with "IAI" is out of step (a stray byte
    // before it, noise): a fault, asked again; a reply with an unknown code
    // is an error.
    [[nodiscard]] Result<FrameRead> read_frame(std::uint16_t frame) override;
    [[nodiscard]] Result<std::string> write_frame(std::uint16_t frame, ByteView data) override;
    void clear_line() override { drain(port_, kRetrySettle); }

  private:
    DexDrive(BytePort& port, Millis timeout) : port_(port), timeout_(timeout) {}

    BytePort& port_;
    Millis timeout_;
};

}  // namespace quorvix::devices
