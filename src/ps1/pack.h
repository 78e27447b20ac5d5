#pragma once

// Saves gathered onto new cards, in memory: the game a save belongs to (its
// product code, as emulators that keep one card per game name the card), the
// saves of one card grouped by game, many saves packed onto as few cards as
// they fit (first fit), the new cards themselves, the names of their files,
// and the plan of an import of every save of one card into another.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"
#include "ps1/import.h"

namespace quorvix::ps1 {

// The game code of the saves whose product code is not one.
inline constexpr std::string_view kUnsortedCode = "unsorted";

// The game code of the save whose first directory frame is `frame` (128
// bytes): its product code field (bytes 12..21) when that holds four ASCII
// letters, one printable character and five digits, written as emulators
// write the code, with a dash in the fifth place ("SLESP02080" is
// "SLES-02080"); nothing for any other field.
[[nodiscard]] std::optional<std::string> game_code(ByteView frame);

// One game's saves: indices into the list they were grouped from.
struct Game {
    std::string code;  // a game code, or kUnsortedCode
    std::vector<std::size_t> members;
};

// Saves grouped by game, `codes[i]` being save i's game code (nothing: not
// one). Saves of one code form one game, those without one the game
// kUnsortedCode; each keeps its order, and the games come in the order of
// their first save.
[[nodiscard]] std::vector<Game> group_by_game(std::span<const std::optional<std::string>> codes);

// A save to pack onto a card.
struct PackItem {
    std::size_t blocks = 0;  // 1..15
    std::string_view name;   // as the card reads it
};

// First fit: the 0-based card each item goes onto, in the items' order. An
// item goes onto the first card that has room for its blocks (a card holds
// 15) and holds no item of its name yet, else onto a new card.
[[nodiscard]] std::vector<std::size_t> first_fit(std::span<const PackItem> items);

// A new card holding saves.
struct PackedCard {
    Bytes image;  // 131072 bytes
    std::vector<std::size_t> first_slots;  // each save's first 0-based slot, in order
    std::size_t blocks = 0;
};

// A formatted card (formatted_card) holding `saves` in that order, each in
// the lowest slots still free, as import writes a save (write_save). Fails
// when they need more than the card's 15 blocks.
[[nodiscard]] Result<PackedCard> card_of(std::span<const SaveCopy* const> saves);

// What the fields of a file name template stand for, each already a safe
// part of a file name.
struct NameFields {
    std::string_view code;
    std::string_view title;
    std::string_view region;
};

// `name_template` with each {code}, {title} and {region} replaced by its
// field. Refused: a "{" that begins none of them, a "/" or "\" (the name is
// of one file, in the directory written into), and a name that is empty,
// "." or "..".
[[nodiscard]] Result<std::string> expand_name(std::string_view name_template,
                                              const NameFields& fields);

// A save's title (UTF-8, as decoded) as a part of a file name: full-width
// ASCII (U+FF01..U+FF5E) and the ideographic space as their ASCII
// characters, every other character past ASCII as one "_", then made safe
// (safe_file_name).
[[nodiscard]] std::string title_for_file_name(std::string_view title);

// An import of every save of one card into another, planned: what becomes of
// each save.
enum class Fate {
    Imported,
    Exists,      // the card has a save of its name, or an earlier save of the source has it
    DoesNotFit,  // too few free slots are left once the earlier saves are in
};

struct Incoming {
    std::string_view name;  // as the card reads it
    std::size_t blocks = 0;
};

// The fate of each of `saves`, in order, coming onto a card that holds saves
// (deleted ones included) named `on_card` and `free_slots` usable slots: a
// save whose name is taken Exists; each of the others is Imported while it
// fits into the slots the earlier ones left, else DoesNotFit.
[[nodiscard]] std::vector<Fate> plan_import_all(std::span<const Incoming> saves,
                                                std::span<const std::string> on_card,
                                                std::size_t free_slots);

}  // namespace quorvix::ps1
