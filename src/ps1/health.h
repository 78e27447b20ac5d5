#pragma once

// The health of a card file: every problem `check` looks for, each a finding
// with a code that scripts may rely on, and the mends `repair` makes. Only
// what needs no guess at a game's data is mended: the header and directory
// checksums, the size field of a save whose chain is intact, frames that no
// save reaches (they become free frames; their data blocks are kept), and a
// container's own data (the DexDrive header's copies of the directory, a VMP
// signature, an MCX checksum).
//
// A broken chain has one mend: a frame whose checksum fails gets back the
// link its stored checksum vouches for, when that completes a chain that
// agrees with the save's size field. Any other chain that loops, runs off the
// card, shares blocks or disagrees with its size field is reported and left
// as it is, frames, checksums and size field, and so is every frame that
// could continue it: repair never frees a block that may hold the rest of a
// save.
//
// A deleted save is what is left of one: a console reuses its blocks, so
// only its frames' checksums and states are looked at, never its chain.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/finding.h"
#include "ps1/formats/format.h"

namespace quorvix::ps1 {

// Every problem of a raw card (kCardSize bytes; any other length is only a
// header-signature finding): the file-wide ones first, then slot by slot.
[[nodiscard]] std::vector<Finding> check_card(ByteView card);

// The problems of the container a card file of `format` keeps its card in,
// as the row verifies its own data: a DexDrive header with the magic whose
// copies of the directory disagree with the card, a VMP or PSV signature
// that does not match, an MCX checksum that does not. A single-save file is
// judged as stored, although its readers rebuild the frame: an MCS frame's
// checksum, link and size field, a PSV header's data lengths, each against
// the blocks the file holds. Other rows have none.
[[nodiscard]] std::vector<Finding> check_container(ByteView file, const CardFileFormat& format);

// A card file as check and repair read it: what view_card reads, and also a
// raw-sized image without the MC signature, read as a card whose header
// frame is damaged.
struct CardFile {
    Bytes card;              // 131072 bytes
    const CardFileFormat* format = nullptr;  // the row that read it
    std::size_t blocks_held = kBlockCount;  // as CardView has it
    bool named = true;  // false for a raw save, whose name comes from the user
};

// view_card's refusal for anything else (`path` names the file in it).
[[nodiscard]] Result<CardFile> read_card_file(ByteView content, const std::string& path);

// Every finding of a card file: its container's, then its card's, with the
// active saves whose blocks the file lacks (a DexDrive file cut short). A raw
// save, which carries no name, is not found nameless.
[[nodiscard]] Result<std::vector<Finding>> check_file(ByteView content, const std::string& path);

// Whether repair and the editing commands write files of `format` back in
// their own container (the row's rewrap): raw cards and every container a
// card is written in (gme, vgs, vmp, mcx).
[[nodiscard]] bool is_writable(const CardFileFormat& format);

struct RepairPlan {
    std::vector<std::string> changes;  // one line per mend, in the order made
    std::vector<Finding> left;         // the findings no mend touches
    Bytes file;                        // the mended file, in its own container
};

// The mends of `file`, whose card `read` holds. Fails for a row that is not
// writable.
[[nodiscard]] Result<RepairPlan> plan_repair(ByteView file, const CardFile& read);

// `file`, a card file of `format`, holding `card` instead of its own, with
// its container's data made to agree (the row's rewrap): the DexDrive
// copies (under the magic), the VMP signature from the file's own seed, the
// MCX encryption and checksum. The rest of a header (a DexDrive file's
// comments, a VGS or VMP header's other bytes) is kept. Fails for a row that
// is not writable.
[[nodiscard]] Result<Bytes> rewrap_card(ByteView file, const CardFileFormat& format, ByteView card);

}  // namespace quorvix::ps1
