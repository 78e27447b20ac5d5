#pragma once

// Copying one save, chosen by its save name or its slot, from a source card
// image into the free slots of a target card image, in memory. The inputs are never
// modified; the result is a new target image.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

struct ImportReport {
    std::string name;
    std::vector<std::size_t> slots;  // 0-based target slots, chain order (ascending)
    std::size_t blocks = 0;

    bool operator==(const ImportReport&) const = default;
};

struct ImportResult {
    Bytes image;
    ImportReport report;
};

// A save as it is carried from one card to another: its directory frames and
// data blocks, in chain order.
struct SaveCopy {
    Bytes frames;  // n x 128 bytes
    Bytes blocks;  // n x 8192 bytes

    [[nodiscard]] std::size_t block_count() const { return blocks.size() / kBlockSize; }
    // The name the first frame holds, as a card reads it (DirFrame::save_name).
    [[nodiscard]] std::string name() const;
};

// The frames and blocks of `chain` (0-based slots of `card`, a 131072-byte
// image), in that order.
[[nodiscard]] SaveCopy copy_save(ByteView card, std::span<const std::size_t> chain);

// Writes `save` into `image` (a 131072-byte card), block k into the 0-based
// slot slots[k] (one slot a block): each frame's bytes as the save carries
// them, but its state (0x51, 0x52, 0x53: a live save whatever it was), its
// link (the next slot of `slots`, 0xFF 0xFF for the last) and, in the first
// frame, bytes 4..6 of the size (n x 8192; byte 7 keeps its value), each
// frame's checksum then sealed. With `new_field` the first frame's name field
// holds it (write_save_name).
void write_save(std::span<std::uint8_t> image, const SaveCopy& save,
                std::span<const std::size_t> slots,
                std::optional<std::string_view> new_field = std::nullopt);

// Fails when the target already holds a save of that name.
[[nodiscard]] Result<ImportResult> import_save(ByteView target, ByteView source,
                                               std::string_view name);

// Replaces a target save of the same name (its slots are freed first).
[[nodiscard]] Result<ImportResult> import_save_overwrite(ByteView target, ByteView source,
                                                         std::string_view name);

// The save is the lowest-slot save (deleted ones included) whose name equals
// `name` byte for byte. Its blocks go to the lowest usable target slots in
// ascending order: free frames, orphaned link frames and, when overwriting,
// the replaced save's slots. It arrives as a live save whatever its state on
// the source.
[[nodiscard]] Result<ImportResult> import_inner(ByteView target, ByteView source,
                                                std::string_view name, bool overwrite);

// The save starting at 0-based slot `source_slot` of `source` (a live or a
// deleted one), imported as import_inner imports the save it finds by name.
// With `new_name` (valid_save_name's) it arrives under that name: the name
// field of its first frame (bytes 10..29) holds `new_name` padded with zero
// bytes, and the save is looked up on the target and reported by the name a
// card reads back from that field (name_read_back).
[[nodiscard]] Result<ImportResult> import_slot(ByteView target, ByteView source,
                                               std::size_t source_slot, bool overwrite,
                                               std::optional<std::string_view> new_name);

// The 0-based slot of `source` where the save `target` chooses starts, chosen
// as a save of a card is (ps1/target): a slot number, or else a save name
// matched byte for byte, the lowest slot first ("save '{}' not found in source
// card"). Without a target, the one save `source` holds; a source holding none
// or several is refused, the refusal naming them, one line each, under a
// first line that names the source as `shown_source`.
[[nodiscard]] Result<std::size_t> choose_source_save(ByteView source,
                                                     std::optional<std::string_view> target,
                                                     std::string_view shown_source);

}  // namespace quorvix::ps1
