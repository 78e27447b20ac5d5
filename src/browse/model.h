#pragma once

// The state of `browse`'s screen and how a key changes it, with no terminal
// and no file in sight: the cards shown (one pane each, one or two), the
// selection, the line being typed, the question being asked, the message
// line. update() is pure; what it cannot do itself (a change to a card, a
// card to read, quitting) it returns as the Effect to run, and the command
// feeds the outcome back (opened(), done()).

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ps1/card.h"
#include "ps1/facts.h"
#include "ps1/icon.h"
#include "tui/keys.h"

namespace quorvix::browse {

// One save as a pane shows it. Every text from the card is kept as read; the
// view shows it through text::visible.
struct SaveRow {
    ps1::SlotInfo info;
    std::vector<std::string> details;  // `show`'s field lines, already made visible
    std::optional<ps1::Icon> icon;
    std::string export_name;  // the file `export` names it after by default
};

// A card in a pane, as last read from its file.
struct Card {
    std::string path;       // as typed or found
    std::string container;  // the loader row's title: "raw", "DexDrive", ...
    std::vector<SaveRow> saves;  // in slot order
    std::size_t free_slots = 0;
    std::string error;  // why the file could not be read; then there are no saves
    // The file the path leads to (its canonical path), when that could be
    // told: two spellings of one path ("a.mcd", "./a.mcd") show one card.
    std::string file;
};

struct Pane {
    Card card;
    std::size_t selected = 0;  // into card.saves
};

// What the model is doing with the keys.
enum class Mode {
    Normal,    // moving around the panes
    Typing,    // a line being typed (Prompt says what for)
    Asking,    // a y/n question (Effect pending)
    Help,      // the key list; any key goes back
    Choosing,  // picking a card of the saves directory
};

enum class Prompt { Rename, Export, Open };

// The line being typed: UTF-8 text and the cursor as a byte offset at a
// character boundary.
struct LineEdit {
    std::string text;
    std::size_t cursor = 0;

    friend bool operator==(const LineEdit&, const LineEdit&) = default;
};

enum class EffectKind {
    None,
    Copy,      // import the save into the other pane's card
    Move,      // Copy, then Delete from this card when the copy succeeded
    Delete,
    Undelete,
    Rename,    // text: the new name
    Export,    // text: the file to write
    Open,      // text: the card to read into `pane` (panes.size(): a new pane)
    Complete,  // complete the file name being typed (the Open line)
    Reread,    // read every card again
    Quit,
};

struct Effect {
    EffectKind kind = EffectKind::None;
    std::size_t pane = 0;  // the pane acted on; for Copy and Move the source
    std::size_t slot = 0;  // the save's first slot, 0-based
    std::string text;
    // Copy and Move: the user agreed to replace the save of the same name on
    // the other card.
    bool overwrite = false;

    friend bool operator==(const Effect&, const Effect&) = default;
};

// The pane whose card `effect` changes: for Copy and Move the other card,
// which takes the save.
[[nodiscard]] inline std::size_t changed_pane(const Effect& effect) {
    const bool copying = effect.kind == EffectKind::Copy || effect.kind == EffectKind::Move;
    return copying ? 1 - effect.pane : effect.pane;
}

// An effect that names nothing but its kind and pane.
[[nodiscard]] inline Effect effect_of(EffectKind kind, std::size_t pane = 0) {
    Effect effect;
    effect.kind = kind;
    effect.pane = pane;
    return effect;
}

struct Model {
    std::vector<Pane> panes;
    std::size_t active = 0;
    Mode mode = Mode::Normal;
    Prompt prompt = Prompt::Rename;
    LineEdit line;
    std::string question;  // Asking: the text asked
    Effect pending;        // Asking: what a "y" runs
    std::string message;   // the message line
    bool message_is_error = false;
    std::vector<std::string> choices;  // Choosing: the cards of the saves directory
    std::size_t choice = 0;
    std::size_t page_rows = 10;  // how many saves a pane shows, for PgUp/PgDn
};

// The texts the model shows.
inline constexpr char kDeleteQuestion[] = "Delete {} from {}? (y/n)";
inline constexpr char kNoSave[] = "no save selected";
inline constexpr char kNoOtherCard[] =
    "copying needs a second card: start browse with two cards, or choose two";
inline constexpr char kSameCard[] = "both panes show {}; nothing to copy";
inline constexpr char kSecondCard[] =
    "Enter: open a second card beside it  Esc: browse this one alone";

// A model showing `cards`, one pane each, the first active.
[[nodiscard]] Model with_cards(std::vector<Card> cards);

// A model choosing among `paths` (the cards of the saves directory).
[[nodiscard]] Model choosing(std::vector<std::string> paths);

// The new model after `key`, and the effect the command is to run.
[[nodiscard]] std::pair<Model, Effect> update(Model model, const tui::Key& key);

// The card `effect` asked for was read into its pane (a new pane when the
// effect's pane is panes.size()); the selection stays on the save in the
// same slot when there is one.
[[nodiscard]] Model opened(Model model, std::size_t pane, Card card);

// An effect ran: its result lines (warnings included) or its error for the
// message line.
[[nodiscard]] Model done(Model model, const std::vector<std::string>& lines, bool failed);

// The save selected in pane `pane`, if its card has any.
[[nodiscard]] const SaveRow* selected_save(const Model& model, std::size_t pane);

// The Open line completed by `names`, the entries of the directory it names
// that begin with its last component ("/" ending a directory's): their
// longest common start, the list of them on the message line when several.
[[nodiscard]] Model completed(Model model, const std::vector<std::string>& names);

}  // namespace quorvix::browse
