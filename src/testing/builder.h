#pragma once

// Builds card images from a description: the sample cards, the fixtures of
// the tests, the benchmark's and fuzzers' generated cards. Never used on a
// user's card.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ps1/card.h"

namespace quorvix::ps1 {

// A freshly formatted card: "MC" header and all 15 directory frames free,
// each with its correct checksum, all data zero.
[[nodiscard]] Bytes blank_card();

struct SaveSpec {
    std::string region = "BA";
    std::string product_code = "SLUS-00001";
    std::string identifier = "SAVE0001";
    Bytes title;                      // up to 64 bytes, written at offset 4 of the first block
    std::vector<std::size_t> slots;   // 0-based, chain order
    bool deleted = false;             // the Deleted* states instead of First/Middle/Last
    std::uint8_t fill = 0x5A;         // data bytes after the title (varied per block)
};

// A save of the default region and product code with this identifier in
// these slots; its data bytes differ with the identifier and first slot, so
// saves of one card are told apart by their blocks.
[[nodiscard]] SaveSpec named_save(std::string identifier, std::vector<std::size_t> slots,
                                  bool deleted = false);

// A save of the default region and product code with this identifier in
// these slots, its data bytes the default fill.
[[nodiscard]] SaveSpec save_in(std::vector<std::size_t> slots, std::string identifier = "SAVE0001");

// A blank card with these saves written into it, in order.
[[nodiscard]] Bytes card_with(std::initializer_list<SaveSpec> saves);

// Writes the save's directory frames (states, links, size, name, checksum)
// and data blocks into `card`.
void write_save(Bytes& card, const SaveSpec& save);

// Sets one directory frame's state byte and link, and fixes its checksum.
void set_frame(Bytes& card, std::size_t index, std::uint8_t state, std::uint8_t next);

// Recomputes byte 127 of directory frame `index` as the XOR of bytes 0..126.
void fix_checksum(Bytes& card, std::size_t index);

// A DexDrive file wrapping `raw`: the "123-456-STD" magic and the header's
// copies of the directory (or a zeroed header when `with_magic` is false),
// empty comment slots, then the card.
[[nodiscard]] Bytes make_gme(const Bytes& raw, bool with_magic = true);

// The card behind the 256-byte header one emulator reads ("PSV", then zeros);
// quorvix only reads that container, so its files are built here.
[[nodiscard]] Bytes make_psx_card(const Bytes& raw);

// A card with one two-block save (slots 0 and 3) and a last byte that is not
// zero, so that a copy that drops a byte shows.
[[nodiscard]] Bytes sample_raw();

// A copy of `bytes`, to compare as a whole.
[[nodiscard]] Bytes copy_of(ByteView bytes);

// `bytes` as lower-case hexadecimal digits.
[[nodiscard]] std::string hex(ByteView bytes);

// `bytes` cut, or padded with zeros, to `length`.
[[nodiscard]] Bytes resized(Bytes bytes, std::size_t length);

// Title bytes: the text's bytes as given (already encoded), zero-padded to 64.
[[nodiscard]] Bytes title_bytes(const std::string& encoded);

// The block of the one-block check-value save "BASLUS-99999QUORVIX": "SC",
// one icon frame, block count 1, the Shift_JIS title "ＴＥＳＴ", colour i (1..15)
// = 2i | (31 - 2i) << 10 | 0x8000 (0 transparent), icon byte (row r, byte k)
// = (r + 2k) & 15 | ((r + 2k + 1) & 15) << 4, the rest zero.
[[nodiscard]] Bytes check_value_save_block();

}  // namespace quorvix::ps1
