#pragma once

// What every card-file format is made of: the card as a format yields it
// (CardView), the loader row, the writers, and what the containers that keep
// a raw card behind a header share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/save_file.h"

namespace quorvix::ps1 {

struct CardFileFormat;

enum class CardFileKind { Unknown, Gme, Raw, Vgs, PsxCard, Vmp, Mcx, Mcs, RawSave, Psx, Psv };

// A card as read, without copying it out of the file's bytes where it can be
// seen in place: card() is a view into the content it was read from, or
// `owned` when the card had to be made (decrypted, or built around a single
// save). A view into the content must not outlive that content.
struct CardView {
    ByteView in_place;  // the card within the content, when it stands there
    Bytes owned;        // the card made, otherwise
    std::vector<std::string> warnings;
    const CardFileFormat* format = nullptr;
    std::optional<SingleSave> save;
    std::size_t blocks_held = kBlockCount;  // as LoadedCard has it

    CardView() = default;
    CardView(ByteView card_in_content, std::vector<std::string> found);
    CardView(Bytes made, std::vector<std::string> found, std::optional<SingleSave> single);

    // Exactly 131072 bytes, not yet parsed.
    [[nodiscard]] ByteView card() const { return owned.empty() ? in_place : ByteView(owned); }
};

// One row of the loader table.
struct CardFileFormat {
    CardFileKind kind = CardFileKind::Unknown;
    std::string_view name;   // "gme", "raw", "vmp", "mcs", ...
    std::string_view title;  // as a person is shown it: "DexDrive", "MCS", ...
    bool single_save = false;
    std::size_t max_length = 0;  // the longest such a file is
    // Tests the length and the contents.
    bool (*recognises)(ByteView content) = nullptr;
    // Given only what `recognises` accepted.
    Result<CardView> (*unwrap)(ByteView content) = nullptr;
    // What the refusals call a file of this kind, "{}" standing for its
    // length, in short ("a .gme file ({} bytes)") and in full, as the import
    // source names it ("a DexDrive .gme file ({} bytes)"); empty for the rows
    // the refusals do not name.
    std::string_view in_short;
    std::string_view in_full;
    // What the refusals call it after those two, for the other rows ("a VMP
    // card (.vmp)").
    std::string_view also_read;
};

// One container a card can be written in.
struct CardWriter {
    std::string_view name;  // as -t/--to takes it: "raw", "gme", "vgs", "vmp", "mcx"
    Result<Bytes> (*write)(ByteView card);
    // The extensions of the file names that say this container, lower case,
    // without their dots, one space between ("srm mcd mcr"); -t/--to takes
    // them too.
    std::string_view extensions;
};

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

// A card of `length` bytes whose header starts with `magic` and whose raw
// card, at `header`, starts with "MC".
[[nodiscard]] bool is_wrapped(ByteView content, std::size_t length, ByteView magic,
                              std::size_t header);

[[nodiscard]] CardView card_at(ByteView content, std::size_t header);

[[nodiscard]] Result<void> check_card_size(ByteView card, std::string_view container);

// The card behind `header`, with room for the header's zero tail.
[[nodiscard]] Bytes wrap(ByteView card, ByteView header_start, std::size_t header_size);

// A single save, read by `read`, as the one-save card every command takes.
template <Result<ReadSave> (*read)(ByteView)>
Result<CardView> unwrap_save(ByteView content) {
    Result<ReadSave> got = read(content);
    if (!got) return std::unexpected(std::move(got).error());
    Bytes card = one_save_card(got->save);
    return CardView(std::move(card), std::move(got->warnings), std::move(got->save));
}

}  // namespace quorvix::ps1
