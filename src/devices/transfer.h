#pragma once

// Whole-card transfers over a CardDevice: every frame read, or a list of
// frames written, each frame asked again after a bad checksum or status, at
// most kMaxRetries times, the line cleared before each new attempt.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/device.h"
#include "error.h"

namespace quorvix::devices {

inline constexpr int kMaxRetries = 3;

// Called after each frame with the number of frames done.
using Progress = std::function<void(std::size_t done)>;

// The card's 131072 bytes. `port` names the port in errors.
[[nodiscard]] Result<Bytes> read_all_frames(CardDevice& device, const std::string& port,
                                            const Progress& progress);

// The frames in which two cards differ, ascending.
[[nodiscard]] std::vector<std::uint16_t> differing_frames(ByteView a, ByteView b);

// Writes `frames` of `image` in order, adding each frame written to
// `written`, so that after a failure it says exactly which reached the card.
[[nodiscard]] Result<void> write_frames(CardDevice& device, const std::string& port, ByteView image,
                                        std::span<const std::uint16_t> frames,
                                        std::vector<std::uint16_t>& written,
                                        const Progress& progress);

// "0-5, 9, 12-13".
[[nodiscard]] std::string frame_ranges(std::span<const std::uint16_t> frames);

}  // namespace quorvix::devices
