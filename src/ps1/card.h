#pragma once

// A raw PlayStation memory card image: 131072 bytes, 16 blocks of 8192 bytes,
// each block 64 frames of 128 bytes.
//
//   block 0, frame 0        header; bytes 0..1 are "MC"
//   block 0, frames 1..15   directory frame k describes data block k
//   blocks 1..15            save data; slot k's data is block k
//
// Directory frame (128 bytes):
//   0       allocation state (FrameState)
//   4..7    save size in bytes, little-endian (never read; import writes it)
//   8       next link: 0-based index of the following block, 0xFF ends the chain
//   9       next link high byte (never read)
//   10..11  region prefix ("BA" America, "BE" Europe, "BI" Japan)
//   12..21  product code
//   22..29  identifier
//   127     checksum: XOR of bytes 0..126
//
// Users see slots 1..15; inside the program a slot is its 0-based index 0..14.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "error.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kCardSize = 131072;
inline constexpr std::size_t kBlockSize = 8192;
inline constexpr std::size_t kFrameSize = 128;
inline constexpr std::size_t kSlotCount = 15;
inline constexpr std::size_t kBlockCount = kCardSize / kBlockSize;  // block 0 and the 15 slots'
inline constexpr std::size_t kMaxChain = 16;  // one more than the slots: the cycle guard

inline constexpr std::size_t kStateOffset = 0;
inline constexpr std::size_t kSizeOffset = 4;
inline constexpr std::size_t kLinkOffset = 8;
inline constexpr std::size_t kLinkHighOffset = 9;
inline constexpr std::size_t kRegionOffset = 10;
inline constexpr std::size_t kRegionWidth = 2;
inline constexpr std::size_t kProductOffset = 12;
inline constexpr std::size_t kProductWidth = 10;
inline constexpr std::size_t kIdentifierOffset = 22;
inline constexpr std::size_t kIdentifierWidth = 8;
inline constexpr std::size_t kChecksumOffset = 127;
inline constexpr std::size_t kTitleOffset = 4;  // within a save's first data block
inline constexpr std::size_t kTitleSize = 64;
inline constexpr std::uint8_t kNoLink = 0xFF;
inline constexpr char kSignature[] = "MC";  // bytes 0..1 of the header frame

// Offsets of slot `index`'s directory frame and data block in the image.
constexpr std::size_t frame_offset(std::size_t index) { return (index + 1) * kFrameSize; }
constexpr std::size_t block_offset(std::size_t index) { return (index + 1) * kBlockSize; }

// A directory frame's allocation state: byte 0, with these values.
enum class FrameState : std::uint8_t {
    Free = 0xA0,
    First = 0x51,
    Middle = 0x52,
    Last = 0x53,
    DeletedFirst = 0xA1,
    DeletedMiddle = 0xA2,
    DeletedLast = 0xA3,
    Other = 0x00,  // any other byte (0x00 among them)
};

// The byte that gives a frame `state`.
constexpr std::uint8_t state_byte(FrameState state) { return static_cast<std::uint8_t>(state); }

[[nodiscard]] FrameState decode_state(std::uint8_t byte);

// The checksum a 128-byte directory frame should carry in byte 127: the XOR
// of its bytes 0..126.
[[nodiscard]] std::uint8_t frame_checksum(ByteView frame);

// Sets byte 127 of a 128-byte directory frame to its checksum.
void seal_frame(std::span<std::uint8_t> frame);

// The blank card as a console formats it (testing/builder's blank_card() is a
// simpler fixture without the broken-sector list), everything not listed zero:
//   frame 0        "MC", checksum 0x0E at byte 127
//   frames 1..15   0xA0 (free), next link 0xFFFF at 8..9, checksum 0xA0
//   frames 16..35  the broken-sector list: FF FF FF FF 00 00 00 00 FF FF, checksum 0x00
//   frame 63       a copy of frame 0 (the write-test frame)
[[nodiscard]] Bytes formatted_card();

// Little-endian words at `offset`, as the size field and the containers'
// headers hold them.
[[nodiscard]] std::uint32_t read_u32le(ByteView bytes, std::size_t offset);
void write_u32le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);
void write_u16le(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);

// First or DeletedFirst: the frame starts a save.
[[nodiscard]] bool starts_save(FrameState state);

// Middle, Last, DeletedMiddle or DeletedLast.
[[nodiscard]] bool is_link_state(FrameState state);

struct DirFrame {
    std::string region;
    std::string product_code;
    std::string identifier;
    FrameState state = FrameState::Free;
    std::uint8_t next = kNoLink;

    // region + product_code + identifier, with no separator.
    [[nodiscard]] std::string save_name() const;
};

struct Frames {
    std::vector<DirFrame> frames;  // directory frames 1..15, by 0-based index
    std::vector<std::string> warnings;
};

// One directory frame (128 bytes) as read_frames decodes it.
[[nodiscard]] DirFrame decode_frame(ByteView frame);

// True when `image` begins with the "MC" signature.
[[nodiscard]] bool has_signature(ByteView image);

// The refusal of an image that is not kCardSize bytes long, `length` being
// the length found (for a card file, its real length).
[[nodiscard]] Error wrong_card_size(std::uint64_t length);

// Validates the length and "MC" signature and decodes the 15 directory frames.
// A checksum mismatch is a warning, not an error.
[[nodiscard]] Result<Frames> read_frames(ByteView image);

// The 15 directory frames of a kCardSize-byte image as read_frames decodes
// them, whatever its header holds.
[[nodiscard]] Frames decode_frames(ByteView image);

// A save's chain as find_links reads it, without a vector made for it: the
// first `length` entries of `slots`, 0-based, in chain order.
struct Chain {
    std::array<std::uint8_t, kMaxChain> slots{};
    std::size_t length = 0;
};

// find_links' chain from `start`, as a Chain.
[[nodiscard]] Chain read_chain(const std::vector<DirFrame>& frames, std::size_t start);

// The save's chain of 0-based indices starting at `start`, which must be a
// First or DeletedFirst frame. A link cycle is cut at 16 entries.
[[nodiscard]] std::vector<std::size_t> find_links(const std::vector<DirFrame>& frames,
                                                  std::size_t start);

// Turns each listed slot into a free frame with a zeroed data block, in place.
// Callers pass chain indices 0..14; anything else is skipped, never written.
void format_slots(std::span<std::uint8_t> image, std::span<const std::size_t> indices);

// The bytes before the first zero (at most `width`), other bytes outside
// 0x20..0x7E shown as spaces, trimmed.
[[nodiscard]] std::string decode_ascii(ByteView field, std::size_t width);

}  // namespace quorvix::ps1
