#pragma once

// Single-save files: one save, its n blocks (n 1..15) in chain order, with
// or without a header that names it (formats/mcs.h, raw_save.h, psx_save.h,
// psv.h). A single save is read into a one-save card (its blocks in slots
// 1..n), so every command that takes a card takes it too. What the formats
// share is here: the save as read, its name, and the one-save card.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

inline constexpr std::size_t kMaxSaveBlocks = kSlotCount;
inline constexpr std::size_t kMaxSaveData = kMaxSaveBlocks * kBlockSize;
inline constexpr std::size_t kSaveNameOffset = kRegionOffset;  // in a directory frame
inline constexpr std::size_t kSaveNameWidth = 20;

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

// The number of blocks behind a header of `header` bytes, when the length
// is such a file's; 0 otherwise.
[[nodiscard]] std::size_t blocks_after(ByteView content, std::size_t header);

// Whether the block at `at` starts with the title frame's "SC" (or "sc").
[[nodiscard]] bool has_title_magic(ByteView content, std::size_t at);

// Sets what a one-save card's first frame holds besides the name and the
// bytes an MCS file brings: the state, the size, the link and the checksum.
void settle_first_frame(std::span<std::uint8_t> frame, std::size_t blocks);

// A save read from a file: the name field filled from `name` (at most 20
// bytes, as far as a NUL) and every other frame byte zero.
[[nodiscard]] SingleSave from_blocks(ByteView blocks, ByteView name, bool named);

// The refusal of a file that is not a save of `format`.
[[nodiscard]] Error not_a(std::string_view format);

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

// The save name in a directory frame's bytes 10..29, as far as its first
// NUL: the name the headers and file names carry.
[[nodiscard]] std::string stored_name(ByteView frame);

// `name` made safe as one file name on both Linux and Windows: `/`, `\`,
// control characters, `<>:"|?*` and bytes past ASCII (a save name is ASCII;
// other bytes would make a name that is not text) become `_`, as do trailing
// dots and spaces; a Windows device name (CON, NUL, COM1, ...) gets a `_` after it;
// "", "." and ".." become "_". A name from a card can then never reach
// outside the directory it is written in.
[[nodiscard]] std::string safe_file_name(std::string_view name);

}  // namespace quorvix::ps1
