#pragma once

// Example card files made with the card builder: the sample cards shipped in
// samples/ and the random cards of the benchmarks. Every game name, product
// code and title in them is invented.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ps1/card.h"

namespace quorvix::samples {

struct SampleFile {
    std::string name;  // file name, no directory
    Bytes content;
};

// A RetroArch-style card: a one-block save, a three-block save, a deleted
// save, a Shift_JIS title with fullwidth and half-width katakana, a UTF-16LE
// title behind a byte-order mark; seven slots free.
[[nodiscard]] Bytes quest_card();

// A DuckStation-style card: a UTF-8 title behind a byte-order mark and a
// two-block save in non-adjacent slots.
[[nodiscard]] Bytes racer_card();

// "Sample Quest (USA).srm", the same card as "Sample Quest (USA).gme", and
// "Sample Racer (USA)_1.mcd".
[[nodiscard]] std::vector<SampleFile> sample_files();

// Cards damaged the way cards from old consoles, card readers and other
// tools are, each with a save or two of its own:
//   "Power Cut (USA).srm"       a save written up to its last frame, whose
//                               checksum was never updated, and the middle
//                               and last frame of an earlier attempt that
//                               no save reaches
//   "Other Tool (USA).mcd"      size fields of 0 and a header checksum of 0,
//                               as some tools write them
//   "Cross Linked (USA).srm"    two saves sharing their last block, and a
//                               chain that loops
//   "Console Deleted (USA).mcd" a save deleted on a console whose first
//                               block was reused (what is left of it reached
//                               by no save), and a deleted save still whole
//   "Stale Header (USA).gme"    a DexDrive file whose header copies of the
//                               directory were not updated when the card was
[[nodiscard]] std::vector<SampleFile> damaged_files();

// One file of every row of the loader table: the quest card in each card
// container ("quest.gme", "quest.raw", "quest.vgs", "quest.psx-card",
// "quest.vmp", "quest.mcx") and its three-block save BASLUS-97101ATLAS000 in
// each single-save format ("atlas.mcs", "atlas.raw-save", "atlas.psx",
// "atlas.psv"); the signed and encrypted ones signed and encrypted as quorvix
// writes them.
[[nodiscard]] std::vector<SampleFile> format_files();

// A valid card with random saves (some deleted, some spanning several
// blocks in any slot order) and random ASCII or Shift_JIS titles. The same
// seed gives the same card on every platform.
[[nodiscard]] Bytes random_card(std::uint64_t seed);

// `count` random cards, about one in four wrapped as a DexDrive file, named
// "random_0000.mcd", "random_0001.gme", ...
[[nodiscard]] std::vector<SampleFile> random_files(std::size_t count, std::uint64_t seed);

// A full card: 15 one-block saves, each with a title of 64 bytes of
// Shift_JIS (32 fullwidth characters), the largest a listing shows. The
// same seed gives the same card on every platform.
[[nodiscard]] Bytes full_card(std::uint64_t seed);

// `count` full cards, named "full_0000.mcd", "full_0001.mcd", ...
[[nodiscard]] std::vector<SampleFile> full_files(std::size_t count, std::uint64_t seed);

// The cards of the export tests, whose save names are hostile as file names:
// "hostile.mcr" holds one-block saves named "../../x", "a/b", "CON" and "."
// in slots 1..4, and a deleted save "BASLUS-00001GONE" in slot 6;
// "clash.mcr" holds "BASLUS-00001a/b" (slot 1), "BASLUS-00001a\b" (slot 2,
// the same file name once made safe) and "BASLUS-00001AB" and
// "BASLUS-00001ab" (slots 4 and 5, the same file name where case does not
// count); "check.mcr" holds the one-block check-value save
// "BASLUS-99999QUORVIX" (builder.h's check_value_save_block) in slot 1.
[[nodiscard]] std::vector<SampleFile> export_fixtures();

}  // namespace quorvix::samples
