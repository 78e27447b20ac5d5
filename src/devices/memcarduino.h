#pragma once

// The command set of the MemCARDuino (an Arduino, ESP or Pico sketch) and of
// the PS1CardLink (a PS1 running a small program), which speaks the same:
//
//   A0                    -> "MCDINO" (6 bytes) or "PS1CLNK" (7 bytes)
//   A1                    -> firmware version, high nibble major, low minor
//   A2 MSB LSB            -> 128 data bytes, checksum, status (130 bytes)
//   A3 MSB LSB data chk   -> status (one write of 132 bytes)
//   A4 0|1                -> PS1CardLink 1.1 and later: card port 1 or 2
//   anything else         -> E0
//
// Both run at 115200 baud, older firmware at 38400. Opening the port may
// reset a MemCARDuino, which then needs about 2 s before it answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/device.h"
#include "devices/port.h"
#include "error.h"

namespace quorvix::devices {

inline constexpr std::uint8_t kMcdIdentify = 0xA0;
inline constexpr std::uint8_t kMcdVersion = 0xA1;
inline constexpr std::uint8_t kMcdRead = 0xA2;
inline constexpr std::uint8_t kMcdWrite = 0xA3;
inline constexpr std::uint8_t kMcdCardPort = 0xA4;
inline constexpr std::size_t kMcdReadAnswer = kFrameSize + 1 + 1;  // data, checksum, status

struct McdVariant {
    std::string_view name;  // "MemCARDuino"
    std::string_view id;    // the answer to A0
};
inline constexpr McdVariant kMemCardDuino{"MemCARDuino", "MCDINO"};
inline constexpr McdVariant kPs1CardLink{"PS1CardLink", "PS1CLNK"};
// The PS1CardLink version from which A4 chooses the card port.
inline constexpr std::uint8_t kCardPortVersion = 0x11;

// What came back to A0 within `timeout`: the variant it names, or nothing,
// with the bytes that did come.
struct McdIdentity {
    const McdVariant* variant = nullptr;
    Bytes answer;
};
[[nodiscard]] Result<McdIdentity> identify_mcd(BytePort& port, Millis timeout);

class McdDevice final : public CardDevice {
  public:
    // After identify_mcd: asks the firmware version and, on a PS1CardLink
    // that has two card ports, chooses `card_port` (1 or 2). A card port
    // other than 1 on a device without a choice is refused. Every answer
    // from then on is waited for at most `timeout`.
    [[nodiscard]] static Result<std::unique_ptr<McdDevice>> open(BytePort& port,
                                                                 const McdVariant& variant,
                                                                 std::optional<int> card_port,
                                                                 Millis timeout = kFrameTimeout);

    [[nodiscard]] std::string description() const override;
    [[nodiscard]] Result<FrameRead> read_frame(std::uint16_t frame) override;
    [[nodiscard]] Result<std::string> write_frame(std::uint16_t frame, ByteView data) override;
    void clear_line() override { drain(port_, kRetrySettle); }

  private:
    McdDevice(BytePort& port, const McdVariant& variant, std::uint8_t version,
              std::optional<int> card_port, Millis timeout)
        : port_(port),
          variant_(variant),
          version_(version),
          card_port_(card_port),
          timeout_(timeout) {}

    BytePort& port_;
    const McdVariant& variant_;
    std::uint8_t version_;
    std::optional<int> card_port_;
    Millis timeout_;
};

}  // namespace quorvix::devices
