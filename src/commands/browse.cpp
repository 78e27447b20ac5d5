/*
 * Runs the card browser's loop and carries out what its keys ask for. start() reads the cards into
 * a Model, and Session holds that model with the bytes each pane was read from. run_screen() then
 * draws a frame, waits for input, and passes each key to browse::update, which returns the next
 * model and an effect for Session::run. An effect that changes a card first checks that the files
 * still hold the remembered bytes, then calls the matching command's function and reads the panes
 * again.
 */
#include "commands/browse.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "browse/model.h"
#include "browse/view.h"
#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/delete.h"
#include "commands/export.h"
#include "commands/import.h"
#include "commands/rename.h"
#include "commands/show.h"
#include "commands/undelete.h"
#include "install/config.h"
#include "install/discovery.h"
#include "install/emulator.h"
#include "os.h"
#include "prompt.h"
#include "ps1/icon.h"
#include "ps1/save_file.h"
#include "safe_file.h"
#include "text.h"
#include "tui/keys.h"
#include "tui/screen.h"

namespace quorvix::commands {

namespace {

using browse::Card;
using browse::Effect;
using browse::EffectKind;
using browse::Model;

constexpr char kChangedOutside[] = "{} was changed by another program; read it again, nothing done";
// Shared by three cases in saves_dir_cards(): no directory configured, a configured path that is
// not a directory, and a directory without cards.
constexpr char kNoSavesDir[] =
    "browse needs a CARD: no saves directory is configured (see setup), or it holds no cards";
// How soon a lone ESC counts as the Escape key, and how long the loop waits
// for a key when nothing moves on the screen.
constexpr int kEscapeWaitMs = 40;
constexpr int kIdleWaitMs = 1000;

// A newline ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b", with no
// empty line at the end. Empty text gives no lines at all.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// An error as the message line shows it: "Error: " and its lines, outermost
// first.
std::string error_line(const Error& error) {
    std::string line = "Error: ";
    const std::vector<std::string> lines = error.lines();
    // Error lines "a" and "b" become "Error: a: b", since the message line has no room for a line
    // break.
    for (std::size_t i = 0; i < lines.size(); ++i) line += (i > 0 ? ": " : "") + lines[i];
    return line;
}

browse::SaveRow save_row(const AnyCard& card, const ps1::SlotInfo& facts) {
    browse::SaveRow row;
    row.info = facts;
    const std::size_t slot = facts.slot_index;
    // The format's title goes into the details just for a file with `save` set; for other files
    // this passes an empty title, and the pane still has it as Card::container.
    const bool single_save = card.card.save.has_value();
    row.details = split_lines(format_details(
        facts, single_save && card.card.format != nullptr ? card.card.format->title : "",
        card.comment(slot)));
    row.icon = ps1::decode_icon(card.card.card().subspan(ps1::block_offset(slot), ps1::kBlockSize));
    // When the save's blocks cannot be gathered along its chain, export_name stays empty and the
    // row is still shown. Otherwise the name is the one the first save writer would give.
    if (auto save = ps1::save_along(card.card.card(), slot, facts.chain())) {
        row.export_name = ps1::save_writers().front()->file_name(ps1::stored_name(save->frame));
    }
    return row;
}

// A card as its pane shows it, read from `path`, and the bytes it was read
// from (what a change insists the file still holds).
struct Read {
    Card card;
    Bytes bytes;
};

Result<Read> read_card(const std::string& path) {
    auto card = read_any_card(path);
    if (!card) return std::unexpected(std::move(card).error());
    Read read;
    read.card.path = path;
    // A path that cannot be made canonical leaves `file` empty and does not fail the read.
    if (auto file = os::canonical(os::to_path(path))) read.card.file = os::path_string(*file);
    read.card.container = card->card.format != nullptr ? card->card.format->title : "";
    read.card.free_slots = card->summary.free_slots;
    for (const ps1::SlotInfo& facts : card->summary.saves)
        read.card.saves.push_back(save_row(*card, facts));
    // These are the file's own bytes, not the card image decoded from it, because unchanged()
    // compares them with a fresh read of the file.
    read.bytes = Bytes(card->content.begin(), card->content.end());
    return read;
}

// `when` is settled first, so COLORTERM cannot turn colour on by itself. It raises the depth to
// true colour on an exact, case-sensitive match of "truecolor" or "24bit"; otherwise the
// 256-colour palette is used.
tui::ColourDepth colour_depth(std::string_view when) {
    if (!colour_wanted(when)) return tui::ColourDepth::None;
    const std::optional<std::string> colorterm = os::get_env("COLORTERM");
    if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit")) {
        return tui::ColourDepth::TrueColour;
    }
    return tui::ColourDepth::Palette256;
}

// The cards of the configured saves directory.
Result<std::vector<std::string>> saves_dir_cards() {
    auto dir = install::load_saved_dir();
    if (!dir) return std::unexpected(std::move(dir).error());
    // `dir` wraps two answers: the Result says whether the configuration could be read, and the
    // optional inside it whether a directory is set. Both must be checked before `**dir` is used.
    if (!*dir || !os::is_directory(**dir)) return fail(kNoSavesDir);
    auto cards = install::find_card_files(**dir, install::detect_emulator(**dir));
    if (!cards) return std::unexpected(std::move(cards).error());
    if (cards->empty()) return fail(kNoSavesDir);
    std::vector<std::string> paths;
    for (const fs::path& card : *cards) paths.push_back(os::path_string(card));
    return paths;
}

// The entries of the directory the Open line names that begin with its last
// component, a directory's with "/" after it.
std::vector<std::string> completions(std::string_view typed) {
    // Either slash separates. "saves/ca" lists "saves/" for names beginning with "ca", "ca" lists
    // ".", and "saves/" has an empty start that every entry matches. The names returned leave out
    // the directory part.
    const std::size_t slash = typed.find_last_of("/\\");
    const std::string dir(slash == std::string_view::npos ? "." : typed.substr(0, slash + 1));
    const std::string_view start =
        slash == std::string_view::npos ? typed : typed.substr(slash + 1);
    std::vector<std::string> names;
    auto entries = os::list_directory(os::to_path(dir));
    // A directory that cannot be listed simply offers nothing, as a half-typed path is normal
    // here.
    if (!entries) return names;
    for (const fs::path& entry : *entries) {
        std::string name = os::path_string(entry.filename());
        if (!name.starts_with(start)) continue;
        if (os::is_directory(os::to_path(dir) / entry.filename())) name += '/';
        names.push_back(std::move(name));
    }
    std::ranges::sort(names);
    return names;
}

// The screen's state with what the model does not hold: the bytes each pane
// was read from.
class Session {
  public:
    // `bytes` runs parallel to the model's panes: entry i is what pane i was read from. It is
    // empty while the user is still choosing a card, and open() grows it.
    Session(Model model, std::vector<Bytes> bytes)
        : model_(std::move(model)), bytes_(std::move(bytes)) {}

    Model& model() { return model_; }

    // Runs `effect`; false when it asks to quit.
    bool run(const Effect& effect) {
        // Each effect gets its own collector, which show() empties into the message line behind
        // the outcome.
        CollectedWarnings warnings;
        switch (effect.kind) {
            case EffectKind::None:
                return true;
            case EffectKind::Quit:
                return false;
            case EffectKind::Reread:
                for (std::size_t pane = 0; pane < model_.panes.size(); ++pane) reread(pane);
                show({}, warnings, false);
                return true;
            case EffectKind::Open:
                open(effect, warnings);
                return true;
            case EffectKind::Complete:
                model_ = browse::completed(std::move(model_), completions(model_.line.text));
                return true;
            // Every kind not named above is taken for a change to a card. A new EffectKind that
            // changes nothing needs its own case here, or it will go through the file checks and
            // the rereads.
            default:
                change(effect, warnings);
                return true;
        }
    }

  private:
    const std::string& path(std::size_t pane) const { return model_.panes[pane].card.path; }

    // The message line: `lines` (what was done, or the error), then the
    // warnings collected on the way, so that the outcome is what shows first.
    void show(std::vector<std::string> lines, CollectedWarnings& warnings, bool failed) {
        const std::vector<std::string> found = warnings.take();
        lines.insert(lines.end(), found.begin(), found.end());
        model_ = browse::done(std::move(model_), lines, failed);
    }

    // Reads pane `pane`'s card again; its read's warnings are not repeated.
    void reread(std::size_t pane) {
        CollectedWarnings quiet;
        auto read = read_card(path(pane));
        if (!read) {
            // The pane stays, with its path and the error in place of saves. Its remembered bytes
            // are cleared, so if the file comes back with content, the next change finds a
            // mismatch and reads it again before touching it.
            Card gone{path(pane), "", {}, 0, error_line(read.error()), {}};
            model_ = browse::opened(std::move(model_), pane, std::move(gone));
            bytes_[pane].clear();
            return;
        }
        model_ = browse::opened(std::move(model_), pane, std::move(read->card));
        bytes_[pane] = std::move(read->bytes);
    }

    // Whether the file of pane `pane` still holds what it was read from.
    bool unchanged(std::size_t pane) {
        auto now = read_bounded(os::to_path(path(pane)), ps1::kCardReadBound);
        return now && std::ranges::equal(now->bytes, bytes_[pane]);
    }

    void open(const Effect& effect, CollectedWarnings& warnings) {
        auto read = read_card(effect.text);
        // A failed open returns before the model's pane or its bytes are replaced, so the card
        // shown before is still there and still matches its bytes.
        if (!read) return show({error_line(read.error())}, warnings, true);
        model_ = browse::opened(std::move(model_), effect.pane, std::move(read->card));
        // Starting from the choosing screen there are no entries yet: opening pane 0 makes one,
        // and pane 1 makes two. The index below would be out of range without this.
        if (effect.pane >= bytes_.size()) bytes_.resize(effect.pane + 1);
        bytes_[effect.pane] = std::move(read->bytes);
        if (model_.mode != browse::Mode::Choosing) show({}, warnings, false);
    }

    void change(const Effect& effect, CollectedWarnings& warnings) {
        // For a copy or move this is the receiving pane; where it equals effect.pane, the same
        // file is checked twice and read again once. Both files are compared before anything is
        // written, and the first mismatch stops the change with that pane read afresh.
        const std::size_t other = browse::changed_pane(effect);
        for (const std::size_t pane : {effect.pane, other}) {
            if (!unchanged(pane)) {
                reread(pane);
                return show({fmt::format(kChangedOutside, text::visible(path(pane)))}, warnings,
                            true);
            }
        }
        // The model counts slots from 0 while the commands take them as a user types them, from 1,
        // so effect slot 1 is passed as "2".
        const std::string slot = fmt::format("{}", effect.slot + 1);
        std::vector<std::string> lines;
        auto outcome = apply_change(effect, slot, other, lines);
        // The panes are read again before the outcome is looked at, since a failed move may
        // already have written the copy. Returning early on the error would leave stale bytes and
        // rows.
        reread(effect.pane);
        if (other != effect.pane) reread(other);
        if (!outcome) {
            // The error is added behind the lines already there, so a move that copied but could
            // not delete shows the import's result and then the error.
            lines.push_back(error_line(outcome.error()));
            return show(lines, warnings, true);
        }
        show(lines, warnings, false);
    }

    // The command's own function for `effect`, its result lines added to
    // `lines`.
    Result<void> apply_change(const Effect& effect, const std::string& slot, std::size_t other,
                              std::vector<std::string>& lines) {
        Result<std::string> line;
        switch (effect.kind) {
            case EffectKind::Copy:
            case EffectKind::Move: {
                // The receiving card comes first and the card copied from second, the reverse of
                // the pane order in `effect`.
                Import import{path(other), path(effect.pane), slot, true, {}, false};
                const bool overwrite = effect.overwrite;
                line =
                    apply(import,
                          [overwrite](std::string_view, const ConfirmMessages& m) -> Result<void> {
                              if (overwrite) return {};
                              return fail(fmt::format(kCancelled, m.command, m.unchanged));
                          });
                // A failed copy leaves here with its error still in `line`, so the delete below is
                // never reached and the source keeps its save. A successful copy leaves here too,
                // and its line is added after the switch.
                if (!line || effect.kind == EffectKind::Copy) break;
                // The import's line must be stored now, because the delete's result replaces
                // `line`.
                lines.push_back(std::move(*line));
                line = apply(Delete{path(effect.pane), slot});
                break;
            }
            case EffectKind::Delete:
                line = apply(Delete{path(effect.pane), slot});
                break;
            case EffectKind::Undelete:
                line = apply(Undelete{path(effect.pane), slot});
                break;
            case EffectKind::Rename:
                line = apply(Rename{path(effect.pane), slot, effect.text, true, {}});
                break;
            case EffectKind::Export: {
                // The has_ flags say that target and output were given, as they would be on a
                // command line; the file name is the text in the effect.
                Export command;
                command.card = path(effect.pane);
                command.target = slot;
                command.has_target = true;
                command.output = effect.text;
                command.has_output = true;
                line = export_save(command);
                break;
            }
            default:
                return {};
        }
        if (!line) return std::unexpected(std::move(line).error());
        lines.push_back(std::move(*line));
        return {};
    }

    Model model_;
    std::vector<Bytes> bytes_;
};

// How many pictures of its icon the console has shown since `start`, and
// how long until the next; nothing for a still icon.
struct Animation {
    std::size_t tick = 0;
    int wait_ms = kIdleWaitMs;
};

// The wait runs to the next multiple of the delay, not a full delay from now, so key presses do
// not slow the icon. With a delay of 200 ms and 450 ms gone, the tick is 2 and the wait 600 - 450
// = 150 ms. The wait is at least 1 ms.
Animation animation(const Model& model, std::chrono::steady_clock::duration since_start) {
    const browse::SaveRow* save = browse::selected_save(model, model.active);
    const std::size_t frames = save != nullptr && save->icon ? save->icon->frames.size() : 0;
    const unsigned delay_ms = ps1::icon_frame_delay(frames) * 10;
    // Returns tick 0 and the idle wait, and keeps the division below from dividing by zero.
    if (delay_ms == 0) return {};
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count();
    const auto done = static_cast<std::size_t>(elapsed) / delay_ms;
    return {done, static_cast<int>((done + 1) * delay_ms - static_cast<std::size_t>(elapsed))};
}

Result<void> run_screen(Session& session, os::Terminal& terminal, tui::ColourDepth depth) {
    tui::KeyDecoder decoder;
    // What the terminal is taken to show. Each pass writes the difference from it, so it must be
    // replaced right after a successful write.
    tui::Frame last;
    const auto start = std::chrono::steady_clock::now();
    bool waiting_for_escape = false;
    for (;;) {
        const auto [cols, rows] = terminal.size();
        Model& model = session.model();
        // Set before the keys of this pass are handled, so that browse::update works with the list
        // height of the frame on the screen.
        model.page_rows = browse::list_rows(rows);
        const Animation shown = animation(model, std::chrono::steady_clock::now() - start);
        tui::Frame next = browse::render(model, cols, rows, depth, shown.tick);
        if (auto written = terminal.write(tui::diff(last, next, depth)); !written) return written;
        last = std::move(next);

        // After any input the next wait is the short one. If ESC came alone, either "[B" follows
        // within 40 ms and completes an arrow key, or the read comes back empty and the flush
        // below yields the Escape key.
        auto input = terminal.read(waiting_for_escape ? kEscapeWaitMs : shown.wait_ms);
        if (!input) return std::unexpected(std::move(input).error());
        std::vector<tui::Key> keys;
        if (input->bytes.empty()) {
            if (auto key = decoder.flush()) keys.push_back(*key);
        }
        decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(input->bytes.data()),
                               input->bytes.size()));
        while (auto key = decoder.next()) keys.push_back(*key);
        // An empty read clears this, so the loop goes back to the animation's wait after one short
        // one.
        waiting_for_escape = !input->bytes.empty();
        if (input->resized) {
            last = tui::Frame();  // the terminal may have moved or dropped what it showed
            // Queued behind the keys read in the same pass, which are handled first.
            keys.push_back(tui::Key{tui::KeyKind::Resize, 0});
        }
        for (const tui::Key& key : keys) {
            auto [updated, effect] = browse::update(std::move(session.model()), key);
            // The new model has to be in the session before run(), which takes paths and typed
            // text from it and may replace it again. On quit, keys still queued are dropped.
            session.model() = std::move(updated);
            if (!session.run(effect)) return {};
        }
    }
}

// The cards `command` names read, or the saves directory's to choose from.
Result<Session> start(const Browse& command) {
    std::vector<std::string> paths;
    if (command.card_given) paths.push_back(command.card);
    if (command.card2_given) paths.push_back(command.card2);

    CollectedWarnings warnings;
    Model model;
    std::vector<Bytes> bytes;
    if (paths.empty()) {
        auto cards = saves_dir_cards();
        if (!cards) return std::unexpected(std::move(cards).error());
        model = browse::choosing(std::move(*cards));
    } else {
        std::vector<Card> cards;
        for (const std::string& path : paths) {
            auto read = read_card(path);
            if (!read) return std::unexpected(std::move(read).error());
            cards.push_back(std::move(read->card));
            bytes.push_back(std::move(read->bytes));
        }
        model = browse::with_cards(std::move(cards));
    }
    // Warnings from all the reads above are gathered first and then put on the message line, so
    // they show in the first frame.
    model = browse::done(std::move(model), warnings.take(), false);
    return Session(std::move(model), std::move(bytes));
}

}  // namespace

void define(CLI::App& sub, Browse& into) {
    add_choice(sub, "--color", into.color,
               "Draw icons in colour: auto (default: NO_COLOR unset and TERM not dumb), always or "
               "never",
               "WHEN", {"auto", "always", "never"});
    add_optional_positional(sub, "CARD", ValueKind::Card, into.card,
                            "Card to show (default: choose among the cards of the configured "
                            "saves directory)",
                            into.card_given);
    add_optional_positional(sub, "CARD2", ValueKind::Card, into.card2,
                            "Second card, shown beside the first", into.card2_given);
    // The check belongs to the command line alone: browse_on() makes none, which lets a caller
    // pass a Terminal of its own.
    add_usage_check(sub, []() -> std::optional<std::string> {
        if (!os::stdio_is_terminal()) return kBrowseNeedsTerminal;
        return std::nullopt;
    });
}

// Takes the depth as given, so neither command.color nor the environment is consulted here.
Result<void> browse_on(os::Terminal& terminal, const Browse& command, tui::ColourDepth depth) {
    auto session = start(command);
    if (!session) return std::unexpected(std::move(session).error());
    return run_screen(*session, terminal, depth);
}

Result<void> run(const Browse& command) {
    // The cards are read, and refused, before the screen is taken over.
    auto session = start(command);
    if (!session) return std::unexpected(std::move(session).error());
    auto terminal = os::Terminal::open();
    if (!terminal) return std::unexpected(std::move(terminal).error());
    return run_screen(*session, **terminal, colour_depth(command.color));
}

}  // namespace quorvix::commands
