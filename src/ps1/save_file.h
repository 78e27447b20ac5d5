#pragma once

// Single-save files: one save, its n blocks (n 1..15) in chain order, with
// or without a header that names it.
//
//   mcs       the save's first directory frame (state 0x51), then the blocks;
//             length 128 + n x 8192
//   raw-save  the blocks alone, "SC" or "sc" at 0; length n x 8192; no name
//             inside
//   psx       a 54-byte header (Action Replay, GameShark, Xploder, Caetla,
//             Smart Link, Datel): the name at 0x00 (21 bytes with its NUL),
//             an ASCII title at 0x15 (33 bytes with its NUL), then the blocks
//             with "SC" at 0x36; length 54 + n x 8192
//   psv       a PS3 export: a 0x84-byte signed header, then the blocks;
//             00 56 53 50 at 0, 1 (a PS1 save) at 0x3C; length 0x84 + n x 8192
//
// PSV header, 32-bit little-endian words:
//   0x08  20-byte seed           0x1C  20-byte signature (ps1/signature)
//   0x38  0x14                   0x3C  1
//   0x40  data length            0x44  0x84 (where the data starts)
//   0x48  0x200                  0x5C  data length (older writers: 0x2000)
//   0x60  03 90 00 00            0x64  the save name, 20 bytes, NUL-padded
//
// A single save is read into a one-save card (its blocks in slots 1..n), so
// every command that takes a card takes it too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/signature.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kMaxSaveBlocks = kSlotCount;
inline constexpr std::size_t kMcsHeaderSize = kFrameSize;
inline constexpr std::size_t kPsxHeaderSize = 54;
inline constexpr std::size_t kPsvHeaderSize = 0x84;
inline constexpr std::size_t kSaveNameOffset = kRegionOffset;  // in a directory frame
inline constexpr std::size_t kSaveNameWidth = 20;
inline constexpr SignatureLayout kPsvSignatureLayout{0x08, 0x1C};
inline constexpr std::size_t kPsvLengthOffset = 0x40;
inline constexpr std::size_t kPsvSecondLengthOffset = 0x5C;
inline constexpr std::uint32_t kPsvOldSecondLength = 0x2000;  // older writers' 0x5C

struct SingleSave {
    // The directory frame of its first block: the state 0x51, the size n x
    // 8192, the link a one-save card gives it, the name at 10..29 and, from
    // an MCS file, every other byte as the file has it; checksum set.
    Bytes frame;
    Bytes blocks;       // n x 8192 bytes, chain order
    bool named = true;  // false for a raw save: its name comes from the user

    [[nodiscard]] std::size_t block_count() const { return blocks.size() / kBlockSize; }
};

struct ReadSave {
    SingleSave save;
    std::vector<std::string> warnings;
};

// The content tests: the length and the magic each format has.
[[nodiscard]] bool is_mcs(ByteView content);
[[nodiscard]] bool is_raw_save(ByteView content);
[[nodiscard]] bool is_psx_save(ByteView content);
[[nodiscard]] bool is_psv_save(ByteView content);

// Each reads what its content test accepted and fails on anything else. A
// PSV whose signature does not verify is read with a warning.
[[nodiscard]] Result<ReadSave> read_mcs(ByteView content);
[[nodiscard]] Result<ReadSave> read_raw_save(ByteView content);
[[nodiscard]] Result<ReadSave> read_psx_save(ByteView content);
[[nodiscard]] Result<ReadSave> read_psv_save(ByteView content);

// Whether `name` can name a save: 1 to 20 printable ASCII characters, not
// only spaces (those read back as no name).
[[nodiscard]] bool valid_save_name(std::string_view name);

// Writes `name` (valid_save_name's, or at most 20 bytes) into the name field
// of the directory frame `frame` (bytes 10..29), padded with zero bytes, and
// sets the frame's checksum.
void write_save_name(std::span<std::uint8_t> frame, std::string_view name);

// The name a card reads from a name field holding `name`: the field splits
// into region, product code and identifier, and each is trimmed.
[[nodiscard]] std::string name_read_back(std::string_view name);

// The save under `name`, which must be 1 to 20 printable ASCII characters,
// not only spaces (those read back as no name): how a raw save gets the name
// it has no room for, and a save without a name one for a file that carries
// it.
[[nodiscard]] Result<SingleSave> with_name(SingleSave save, std::string_view name);

// with_name's refusal of `name`.
[[nodiscard]] Error bad_save_name(std::string_view name);

// Whether the save has a name as a card reads it (DirFrame::save_name): a
// raw save has none, nor has a save whose name bytes are empty or spaces.
[[nodiscard]] bool has_name(const SingleSave& save);

// A formatted card holding `save` alone, in slots 1..n.
[[nodiscard]] Bytes one_save_card(const SingleSave& save);

// The save starting at 0-based slot `slot_index` of `card` (a live or a
// deleted one), as a single save. Fails when its chain does not end within
// 15 blocks.
[[nodiscard]] Result<SingleSave> save_at(ByteView card, std::size_t slot_index);

// save_at for the save starting at `slot_index` whose chain, in chain order,
// has been read already (ps1/facts.h's SlotInfo::chain).
[[nodiscard]] Result<SingleSave> save_along(ByteView card, std::size_t slot_index,
                                            std::span<const std::uint8_t> chain);

// The files of a single save.
[[nodiscard]] Bytes to_mcs(const SingleSave& save);
[[nodiscard]] Bytes to_raw_save(const SingleSave& save);
[[nodiscard]] Bytes to_psx_save(const SingleSave& save);
[[nodiscard]] Result<Bytes> to_psv_save(const SingleSave& save);  // signed, seed 00 01 .. 13

// The save name in a directory frame's bytes 10..29, as far as its first
// NUL: the name the headers and file names carry.
[[nodiscard]] std::string stored_name(ByteView frame);

// The name the PS3 gives a save's PSV file, and accepts it under only: the
// first 12 characters of the save name, then each further character as two
// upper-case hex digits, then ".PSV".
[[nodiscard]] std::string psv_file_name(std::string_view save_name);

// `name` made safe as one file name on both Linux and Windows: `/`, `\`,
// control characters, `<>:"|?*` and bytes past ASCII (a save name is ASCII;
// other bytes would make a name that is not text) become `_`, as do trailing
// dots and spaces; a Windows device name (CON, NUL, COM1, ...) gets a `_` after it;
// "", "." and ".." become "_". A name from a card can then never reach
// outside the directory it is written in.
[[nodiscard]] std::string safe_file_name(std::string_view name);

// One format a single save is written in, and the file name a save gets in
// it when the user names none: the save's name made safe (safe_file_name)
// with the format's extension; for PSV the PS3's own name (psv_file_name),
// its part taken from the save name made safe.
struct SaveWriter {
    std::string_view name;  // as -t/--to takes it: "mcs", "raw", "psx", "psv"
    bool carries_name;      // whether the file holds the save's name (all but raw)
    Result<Bytes> (*write)(const SingleSave& save);
    std::string (*file_name)(std::string_view save_name);
    // The extensions of the file names that say this format, as CardWriter
    // lists them (a raw save has none of its own; a ".mcx" save is Datel's,
    // read but not written).
    std::string_view extensions;
};

// Every format a single save is written in, the default (mcs) first.
[[nodiscard]] std::span<const SaveWriter> save_writers();

// The writer named `name`, or nullptr.
[[nodiscard]] const SaveWriter* find_save_writer(std::string_view name);

}  // namespace quorvix::ps1
