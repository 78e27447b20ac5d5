#pragma once

// What every card-file format is made of: the card as a format yields it
// (CardView), the format's row, and what the containers that keep a raw card
// behind a header share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/finding.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

struct CardFileFormat;

// A card as read, without copying it out of the file's bytes where it can be
// seen in place: card() is a view into the content it was read from, or
// `owned` when the card had to be made (decrypted, or built around a single
// save). A view into the content must not outlive that content.
struct CardView {
    ByteView in_place;  // the card within the content, when it stands there
    Bytes owned;        // the card made, otherwise
    std::vector<std::string> warnings;
    const CardFileFormat* format = nullptr;  // the row that read it
    std::optional<SingleSave> save;          // set for a single-save file
    // The card's blocks 0..blocks_held - 1 are the file's; the others, which
    // a DexDrive file cut short lacks, read as formatted free blocks.
    std::size_t blocks_held = kBlockCount;

    CardView() = default;
    CardView(ByteView card_in_content, std::vector<std::string> found);
    CardView(Bytes made, std::vector<std::string> found, std::optional<SingleSave> single);

    // Exactly 131072 bytes, not yet parsed: the card, or for a single-save
    // file a formatted card holding the save alone in slots 1..n.
    [[nodiscard]] ByteView card() const { return owned.empty() ? in_place : ByteView(owned); }
};

// The per-save comments a file keeps beside its card, one field for each
// of the 15 directory slots.
struct CommentSlots {
    std::size_t size = 0;  // the bytes of one field
    // The field of 0-based slot `slot` (< 15) as stored.
    ByteView (*field)(ByteView file, std::size_t slot) = nullptr;
    // As text; nothing when the field is empty.
    std::optional<std::string> (*text)(ByteView file, std::size_t slot) = nullptr;
    // Sets the field of `slot` to `comment` (at most `size` bytes, the rest NUL).
    void (*set)(std::span<std::uint8_t> file, std::size_t slot, ByteView comment) = nullptr;
    // Clears the field of each slot whose directory frame differs between
    // `before`, the card `file` held, and the card it holds now.
    void (*clear_changed)(std::span<std::uint8_t> file, ByteView before) = nullptr;
};

// One format: its row of the loader table, with everything quorvix does
// with a file of it. Each format module defines its row (kGmeFormat, ...);
// card_file.h puts them in one table.
struct CardFileFormat {
    std::string_view name{};   // "gme", "raw", "vmp", "mcs", ... (list --json's "format")
    std::string_view title{};  // as a person is shown it: "DexDrive", "MCS", ...
    bool single_save = false;
    std::size_t max_length = 0;  // the longest such a file is
    // Tests the length and the contents.
    bool (*recognises)(ByteView content) = nullptr;
    // Given only what `recognises` accepted.
    Result<CardView> (*unwrap)(ByteView content) = nullptr;
    // For a format whose file of max_length bytes is a header and the card
    // as it stands, recognised from the length, the header and the card's
    // first block alone, and unwrapped from the header alone: the header's
    // length. A file of it can be read in part, the rest of the card left
    // unread (list): no other row takes a file this one takes.
    std::optional<std::size_t> card_in_place{};
    // What the refusals call a file of this kind, "{}" standing for its
    // length, in short ("a .gme file ({} bytes)") and in full, as the import
    // source names it ("a DexDrive .gme file ({} bytes)"); empty for the rows
    // the refusals do not name.
    std::string_view in_short{};
    std::string_view in_full{};
    // What the refusals call it after those two, for the other rows ("a VMP
    // card (.vmp)").
    std::string_view also_read{};

    // Written by create, convert, read-card (a card) or export (a save): the
    // name -t/--to takes ("raw" for a raw save too), empty for a format only
    // read; the extensions of the file names that say this format, lower
    // case, without their dots, one space between ("srm mcd mcr"), which
    // -t/--to takes too (a raw save has none of its own; a ".mcx" save is
    // Datel's, read but not written).
    std::string_view written_as{};
    std::string_view extensions{};
    // The file of a raw card (131072 bytes; any other size fails).
    Result<Bytes> (*write_card)(ByteView card) = nullptr;
    // For a single-save format, the file of a save, the file name a save
    // gets when the user names none (the save's name made safe, with the
    // format's extension), and whether the file holds the save's name.
    Result<Bytes> (*write_save)(const SingleSave& save) = nullptr;
    std::string (*file_name)(std::string_view save_name) = nullptr;
    bool carries_name = true;

    // The problems of its own data in `file`, a file `recognises` accepted
    // (a signature, a checksum, a header's copies of the directory, a single
    // save's frame or lengths as stored); nullptr for a format that has none.
    std::vector<Finding> (*verify)(ByteView file) = nullptr;
    // Written back in place by repair and the editing commands: `file` holding
    // `card` (131072 bytes) instead of its own, its own data made to agree;
    // nullptr for a format they refuse. `remade` is repair's line for making
    // its own data right again.
    Result<Bytes> (*rewrap)(ByteView file, ByteView card) = nullptr;
    std::string_view remade{};
    // The per-save comments a file of it carries; nullptr for none.
    const CommentSlots* comments = nullptr;
};

// A card of `length` bytes whose header starts with `magic` and whose raw
// card, at `header`, starts with "MC".
[[nodiscard]] bool is_wrapped(ByteView content, std::size_t length, ByteView magic,
                              std::size_t header);

[[nodiscard]] CardView card_at(ByteView content, std::size_t header);

[[nodiscard]] Result<void> check_card_size(ByteView card, std::string_view container);

// The card behind `header`, with room for the header's zero tail.
[[nodiscard]] Bytes wrap(ByteView card, ByteView header_start, std::size_t header_size);

// `file`, a file of the format `name` with its card behind `header`, holding
// `card` instead; fails when the file is not that long.
[[nodiscard]] Result<Bytes> card_behind(ByteView file, ByteView card, std::size_t header,
                                        std::string_view name);

// A single save, read by `read`, as the one-save card every command takes.
template <Result<ReadSave> (*read)(ByteView)>
Result<CardView> unwrap_save(ByteView content) {
    Result<ReadSave> got = read(content);
    if (!got) return std::unexpected(std::move(got).error());
    Bytes card = one_save_card(got->save);
    return CardView(std::move(card), std::move(got->warnings), std::move(got->save));
}

}  // namespace quorvix::ps1
