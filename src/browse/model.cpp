/*
 * Turns a key press into a new model and at most one effect for the caller to run. update() picks
 * a handler by the model's mode; the handler takes the model by value, changes it and hands it
 * back, with an empty effect when there is nothing to run. A delete, or a copy or move that would
 * replace a save, is parked in the model's pending effect and comes out only on a y. The caller
 * reports outcomes through opened(), done() and completed(), which alter the same model.
 */
#include "browse/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "prompt.h"
#include "text.h"

namespace quorvix::browse {

namespace {

using tui::Key;
using tui::KeyKind;

// The file name of a card as the questions name it.
std::string shown_card(const Card& card) { return text::visible(card.path); }

std::pair<Model, Effect> stay(Model model) { return {std::move(model), Effect{}}; }

std::pair<Model, Effect> tell(Model model, std::string message, bool error = true) {
    model.message = std::move(message);
    model.message_is_error = error;
    return stay(std::move(model));
}

// Moves `index` in [0, count) by `delta`, clamped at both ends.
std::size_t moved(std::size_t index, std::size_t count, long delta) {
    // With no rows, `last` would be -1, and std::clamp needs a lower bound that is not above the
    // upper one.
    if (count == 0) return 0;
    const long last = static_cast<long>(count) - 1;
    // The sum is signed so that it can fall below zero before the clamp: in 3 rows, index 0 with
    // delta -1 gives -1, then 0; with delta 10 it gives 10, then 2.
    return static_cast<std::size_t>(std::clamp(static_cast<long>(index) + delta, 0L, last));
}

// The movement keys over a list of `count` rows: the new index, or nothing
// for a key that does not move.
std::optional<std::size_t> movement(const Key& key, std::size_t index, std::size_t count,
                                    std::size_t page) {
    const long page_rows = static_cast<long>(std::max<std::size_t>(page, 1));
    switch (key.kind) {
        case KeyKind::Up:
            return moved(index, count, -1);
        case KeyKind::Down:
            return moved(index, count, 1);
        case KeyKind::PageUp:
            return moved(index, count, -page_rows);
        case KeyKind::PageDown:
            return moved(index, count, page_rows);
        case KeyKind::Home:
            return std::size_t{0};
        case KeyKind::End:
            // An empty list still yields index 0 rather than nothing, so callers treat the key as
            // handled.
            return count == 0 ? 0 : count - 1;
        default:
            return std::nullopt;
    }
}

// Parks the change instead of returning it: the caller gets an empty effect now, and asking_key
// hands out pending on a y.
std::pair<Model, Effect> ask(Model model, std::string question, Effect pending) {
    model.mode = Mode::Asking;
    model.question = std::move(question);
    model.pending = std::move(pending);
    model.message.clear();
    return stay(std::move(model));
}

std::pair<Model, Effect> start_typing(Model model, Prompt prompt, std::string text) {
    model.mode = Mode::Typing;
    model.prompt = prompt;
    const std::size_t end = text.size();
    model.line = LineEdit{std::move(text), end};
    model.message.clear();
    return stay(std::move(model));
}

// c and m: the save goes to the other card, asking first when a save of its
// name is there already.
std::pair<Model, Effect> copy_key(Model model, EffectKind kind) {
    // Two panes are required because the other card is found as 1 - active below.
    if (model.panes.size() < 2) return tell(std::move(model), kNoOtherCard);
    const SaveRow* save = selected_save(model, model.active);
    if (save == nullptr) return tell(std::move(model), kNoSave);
    const Card& from = model.panes[model.active].card;
    const Card& to = model.panes[1 - model.active].card;
    // A shared path or a shared non-empty file means both panes show one card, where a move would
    // delete the save it had just copied. An empty file means unknown, so two empty ones do not
    // count as a match.
    if (from.path == to.path || (!from.file.empty() && from.file == to.file)) {
        // `from` refers into the panes' storage, which the vector's move hands over whole, so it
        // stays readable whichever argument is built first.
        return tell(std::move(model), fmt::format(kSameCard, shown_card(from)));
    }
    Effect effect{kind, model.active, save->info.slot_index, {}, false};
    const bool exists = std::ranges::any_of(
        to.saves, [&](const SaveRow& other) { return other.info.name == save->info.name; });
    if (!exists) return {std::move(model), effect};
    // The consent is recorded before it is given; this holds because the effect leaves the model
    // only on a y, and a refusal drops it.
    effect.overwrite = true;
    std::string question = fmt::format(kReplaceSaveQuestion, text::visible(save->info.name),
                                       shown_card(to), shown_card(from));
    return ask(std::move(model), std::move(question), std::move(effect));
}

std::pair<Model, Effect> save_key(Model model, EffectKind kind) {
    const SaveRow* save = selected_save(model, model.active);
    if (save == nullptr) return tell(std::move(model), kNoSave);
    Effect effect{kind, model.active, save->info.slot_index, {}, false};
    if (kind == EffectKind::Delete) {
        std::string question = fmt::format(kDeleteQuestion, text::visible(save->info.name),
                                           shown_card(model.panes[model.active].card));
        return ask(std::move(model), std::move(question), std::move(effect));
    }
    return {std::move(model), effect};
}

std::pair<Model, Effect> normal_key(Model model, const Key& key) {
    // The indexing and the remainder below need at least one pane.
    if (model.panes.empty()) return stay(std::move(model));
    Pane& pane = model.panes[model.active];
    if (auto to = movement(key, pane.selected, pane.card.saves.size(), model.page_rows)) {
        pane.selected = *to;
        return stay(std::move(model));
    }
    switch (key.kind) {
        case KeyKind::Tab:
        case KeyKind::BackTab:
            // With two panes, forward and backward are the same step, so Tab and BackTab share it:
            // 0 becomes 1, and 1 becomes 0. A single pane stays at 0.
            model.active = (model.active + 1) % model.panes.size();
            return stay(std::move(model));
        case KeyKind::Left:
            model.active = 0;
            return stay(std::move(model));
        case KeyKind::Right:
            model.active = model.panes.size() - 1;
            return stay(std::move(model));
        case KeyKind::Escape:
            model.message.clear();
            return stay(std::move(model));
        case KeyKind::CtrlC:
            return {std::move(model), effect_of(EffectKind::Quit)};
        case KeyKind::Char:
            break;
        default:
            return stay(std::move(model));
    }
    switch (key.ch) {
        case U'q':
            return {std::move(model), effect_of(EffectKind::Quit)};
        case U'c':
            return copy_key(std::move(model), EffectKind::Copy);
        case U'm':
            return copy_key(std::move(model), EffectKind::Move);
        case U'd':
            return save_key(std::move(model), EffectKind::Delete);
        case U'u':
            return save_key(std::move(model), EffectKind::Undelete);
        case U'?':
            model.mode = Mode::Help;
            return stay(std::move(model));
        case U'l':
            return {std::move(model), effect_of(EffectKind::Reread)};
        case U'o': {
            // Copied out because `pane` refers into the model that the next call moves from.
            std::string path = pane.card.path;
            return start_typing(std::move(model), Prompt::Open, std::move(path));
        }
        case U'r':
        case U'e': {
            const SaveRow* save = selected_save(model, model.active);
            if (save == nullptr) return tell(std::move(model), kNoSave);
            const bool rename = key.ch == U'r';
            std::string text = rename ? save->info.name : save->export_name;
            return start_typing(std::move(model), rename ? Prompt::Rename : Prompt::Export,
                                std::move(text));
        }
        default:
            return stay(std::move(model));
    }
}

// The start of the character before `pos` in `s`.
std::size_t previous_boundary(std::string_view s, std::size_t pos) {
    // Steps back one byte, then past UTF-8 continuation bytes, whose top two bits are 10. In the
    // bytes 61 C3 A9 from position 3, byte 2 (A9) is passed and byte 1 (C3) stops the loop, giving
    // 1. From 0 it returns 0.
    while (pos > 0) {
        --pos;
        if ((static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) break;
    }
    return pos;
}

// The end of the character at `pos`. At the end of the text it gives s.size(), which makes Delete
// there erase nothing.
std::size_t next_boundary(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return s.size();
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

// Applies an editing key to `line`; false for a key that edits nothing.
bool edit(LineEdit& line, const Key& key) {
    switch (key.kind) {
        case KeyKind::Char: {
            std::string bytes;
            text::append_utf8(bytes, key.ch);
            line.text.insert(line.cursor, bytes);
            line.cursor += bytes.size();
            return true;
        }
        case KeyKind::Backspace:
            if (line.cursor > 0) {
                const std::size_t from = previous_boundary(line.text, line.cursor);
                line.text.erase(from, line.cursor - from);
                line.cursor = from;
            }
            return true;
        case KeyKind::Delete:
            line.text.erase(line.cursor, next_boundary(line.text, line.cursor) - line.cursor);
            return true;
        case KeyKind::Left:
            line.cursor = previous_boundary(line.text, line.cursor);
            return true;
        case KeyKind::Right:
            line.cursor = next_boundary(line.text, line.cursor);
            return true;
        case KeyKind::Home:
            line.cursor = 0;
            return true;
        case KeyKind::End:
            line.cursor = line.text.size();
            return true;
        default:
            return false;
    }
}

EffectKind prompt_effect(Prompt prompt) {
    switch (prompt) {
        case Prompt::Rename:
            return EffectKind::Rename;
        case Prompt::Export:
            return EffectKind::Export;
        case Prompt::Open:
            return EffectKind::Open;
    }
    return EffectKind::None;
}

std::pair<Model, Effect> typing_key(Model model, const Key& key) {
    if (key.kind == KeyKind::CtrlC) return {std::move(model), effect_of(EffectKind::Quit)};
    if (key.kind == KeyKind::Escape) {
        model.mode = Mode::Normal;
        model.message.clear();
        return stay(std::move(model));
    }
    if (key.kind == KeyKind::Tab && model.prompt == Prompt::Open) {
        // The mode stays Typing, which completed() requires when the names come back.
        return {std::move(model), effect_of(EffectKind::Complete, model.active)};
    }
    if (key.kind == KeyKind::Enter) {
        // Typing ends before the save is looked up, so a missing save shows its message in Normal
        // mode.
        model.mode = Mode::Normal;
        Effect effect{prompt_effect(model.prompt), model.active, 0, model.line.text, false};
        // An Open acts on the pane, not on a save, so its slot stays 0 and a card without saves
        // does not stop it.
        if (model.prompt != Prompt::Open) {
            const SaveRow* save = selected_save(model, model.active);
            if (save == nullptr) return tell(std::move(model), kNoSave);
            effect.slot = save->info.slot_index;
        }
        return {std::move(model), std::move(effect)};
    }
    edit(model.line, key);
    return stay(std::move(model));
}

// The command's own words for a change the user declined.
std::string cancelled(const Model& model, const Effect& effect) {
    // ask() parks only Copy, Move and Delete, so what is not copying here is a delete. A Copy from
    // pane 0 names the card of pane 1, the one that would have changed.
    const bool copying = effect.kind == EffectKind::Copy || effect.kind == EffectKind::Move;
    return fmt::format(kCancelled, copying ? "import" : "delete",
                       shown_card(model.panes[changed_pane(effect)].card));
}

std::pair<Model, Effect> asking_key(Model model, const Key& key) {
    if (key.kind == KeyKind::Resize) return stay(std::move(model));
    model.mode = Mode::Normal;
    if (key.kind == KeyKind::Char && (key.ch == U'y' || key.ch == U'Y')) {
        Effect effect = std::exchange(model.pending, Effect{});
        return {std::move(model), std::move(effect)};
    }
    // The message reads pending, so it is built before pending is cleared. Keys other than y, Y
    // and a resize all get here, Ctrl-C included.
    std::string message = cancelled(model, model.pending);
    model.pending = Effect{};
    return tell(std::move(model), std::move(message), false);
}

std::pair<Model, Effect> choosing_key(Model model, const Key& key) {
    if (auto to = movement(key, model.choice, model.choices.size(), model.page_rows)) {
        model.choice = *to;
        return stay(std::move(model));
    }
    if (key.kind == KeyKind::CtrlC || (key.kind == KeyKind::Char && key.ch == U'q')) {
        return {std::move(model), effect_of(EffectKind::Quit)};
    }
    if (key.kind == KeyKind::Escape) {
        // Without an open card there is nothing to go back to, so Escape quits.
        if (model.panes.empty()) return {std::move(model), effect_of(EffectKind::Quit)};
        model.mode = Mode::Normal;
        model.message.clear();
        return stay(std::move(model));
    }
    if (key.kind == KeyKind::Enter && model.choice < model.choices.size()) {
        // panes.size() as the pane tells opened() to add one. The mode stays Choosing until
        // opened() changes it.
        return {std::move(model), Effect{EffectKind::Open, model.panes.size(), 0,
                                         model.choices[model.choice], false}};
    }
    return stay(std::move(model));
}

// The common start of `names`, cut at a character boundary.
std::string common_start(const std::vector<std::string>& names) {
    std::string start = names.front();
    for (const std::string& name : names) {
        std::size_t n = 0;
        while (n < start.size() && n < name.size() && start[n] == name[n]) ++n;
        start.resize(n);
    }
    // Bytes may agree partway into a character. E3 81 82 and E3 81 84 share E3 81; the last
    // character there starts at 0 and is not a whole sequence, so the result is cut to empty.
    const std::size_t last = previous_boundary(start, start.size());
    if (last < start.size() && text::sequence_length(start, last) != start.size() - last) {
        start.resize(last);
    }
    return start;
}

}  // namespace

Model with_cards(std::vector<Card> cards) {
    Model model;
    for (Card& card : cards) model.panes.push_back(Pane{std::move(card), 0});
    return model;
}

Model choosing(std::vector<std::string> paths) {
    Model model;
    model.mode = Mode::Choosing;
    model.choices = std::move(paths);
    return model;
}

// The pointer leads into the model's own saves and is good only until that pane's card is
// replaced. Null also covers a card without saves, where selected is 0 and so is the size.
const SaveRow* selected_save(const Model& model, std::size_t pane) {
    if (pane >= model.panes.size()) return nullptr;
    const Pane& shown = model.panes[pane];
    if (shown.selected >= shown.card.saves.size()) return nullptr;
    return &shown.card.saves[shown.selected];
}

std::pair<Model, Effect> update(Model model, const Key& key) {
    switch (model.mode) {
        case Mode::Normal:
            return normal_key(std::move(model), key);
        case Mode::Typing:
            return typing_key(std::move(model), key);
        case Mode::Asking:
            return asking_key(std::move(model), key);
        case Mode::Choosing:
            return choosing_key(std::move(model), key);
        case Mode::Help:
            if (key.kind == KeyKind::CtrlC) return {std::move(model), effect_of(EffectKind::Quit)};
            // The key that closes the help does nothing else: q goes back instead of quitting. A
            // resize leaves the help open.
            if (key.kind != KeyKind::Resize) model.mode = Mode::Normal;
            return stay(std::move(model));
    }
    return stay(std::move(model));
}

Model opened(Model model, std::size_t pane, Card card) {
    if (pane >= model.panes.size()) {
        model.panes.push_back(Pane{std::move(card), 0});
        model.active = model.panes.size() - 1;
        if (model.mode == Mode::Choosing) {
            // The size is read after the push, so 1 means this was the first card; choosing goes
            // on only if the list has more than one entry.
            const bool another = model.panes.size() == 1 && model.choices.size() > 1;
            model.mode = another ? Mode::Choosing : Mode::Normal;
            model.message = another ? kSecondCard : "";
            model.message_is_error = false;
            if (!another) model.active = 0;
        }
        return model;
    }
    Pane& shown = model.panes[pane];
    // The slot is noted before the card is replaced, because the row index may mean another save
    // afterwards.
    std::optional<std::size_t> slot;
    if (shown.selected < shown.card.saves.size())
        slot = shown.card.saves[shown.selected].info.slot_index;
    shown.card = std::move(card);
    shown.selected = 0;
    // Relies on the saves being in slot order: the last one at or before the old slot wins. From
    // slot 4, new slots 0 and 3 select row 1. With none at or before it, or no old selection, row
    // 0 stays.
    for (std::size_t i = 0; slot && i < shown.card.saves.size(); ++i) {
        if (shown.card.saves[i].info.slot_index <= *slot) shown.selected = i;
    }
    return model;
}

// Replaces the message with the joined lines; no lines give an empty one. The mode is untouched.
Model done(Model model, const std::vector<std::string>& lines, bool failed) {
    std::string message;
    for (const std::string& line : lines) {
        if (!message.empty()) message += "; ";
        message += line;
    }
    model.message = std::move(message);
    model.message_is_error = failed;
    return model;
}

Model completed(Model model, const std::vector<std::string>& names) {
    // The names apply only while an Open line is being typed, and common_start needs at least one.
    if (model.mode != Mode::Typing || model.prompt != Prompt::Open || names.empty()) {
        return model;
    }
    std::string& text = model.line.text;
    const std::size_t slash = text.find_last_of("/\\");
    // Only the last component is replaced: in "cards/ca" the separator is at 5, so base is 6 and
    // "cards/" stays.
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    text.replace(base, std::string::npos, common_start(names));
    model.line.cursor = text.size();
    if (names.size() > 1) {
        std::string listed;
        for (const std::string& name : names) listed += (listed.empty() ? "" : "  ") + name;
        model.message = text::visible(listed);
        model.message_is_error = false;
    } else {
        model.message.clear();
    }
    return model;
}

}  // namespace quorvix::browse
