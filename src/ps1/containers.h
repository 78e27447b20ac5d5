#pragma once

// The blank card and the card containers quorvix writes around a raw card.
//
// Blank card (131072 bytes, everything not listed zero):
//   frame 0        "MC", checksum 0x0E at byte 127
//   frames 1..15   0xA0 (free), next link 0xFFFF at 8..9, checksum 0xA0
//   frames 16..35  the broken-sector list: FF FF FF FF 00 00 00 00 FF FF, checksum 0x00
//   frame 63       a copy of frame 0 (the write-test frame)
//
// Connectix VGS (131136 bytes): the header below, then the raw card at 0x40.
// PSP / PS Vita VMP (131200 bytes), then the raw card at 0x80:
//   0x00  00 50 4D 56      0x04  0x00000080 (header length, little-endian)
//   0x0C  20-byte seed     0x20  20-byte signature (ps1/signature), the rest zero
// PS Vita MCX (131232 bytes): see ps1/signature.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "error.h"
#include "ps1/card.h"
#include "ps1/crypto.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kVgsHeaderSize = 64;
inline constexpr std::size_t kVgsFileSize = kVgsHeaderSize + kCardSize;  // 131136
inline constexpr std::size_t kVmpHeaderSize = 128;
inline constexpr std::size_t kVmpFileSize = kVmpHeaderSize + kCardSize;  // 131200
inline constexpr SignatureLayout kVmpSignatureLayout{0x0C, 0x20};

// The blank card as a console formats it (testing/builder's blank_card() is a
// simpler fixture without the broken-sector list).
[[nodiscard]] Bytes formatted_card();

// Each wraps a raw card; each fails unless `card` is 131072 bytes.
[[nodiscard]] Result<Bytes> to_vgs(ByteView card);
[[nodiscard]] Result<Bytes> to_vmp(ByteView card);  // signed with the seed 00 01 .. 13

// One container a card can be written in.
struct CardWriter {
    std::string_view name;  // as -t/--to takes it: "raw", "gme", "vgs", "vmp", "mcx"
    Result<Bytes> (*write)(ByteView card);
    // The extensions of the file names that say this container, lower case,
    // without their dots, one space between ("srm mcd mcr"); -t/--to takes
    // them too.
    std::string_view extensions;
};

// Every container quorvix writes, in the order the help lists them, the
// default (raw) first.
[[nodiscard]] std::span<const CardWriter> card_writers();

// The writer named `name`, or nullptr.
[[nodiscard]] const CardWriter* find_card_writer(std::string_view name);

}  // namespace quorvix::ps1
