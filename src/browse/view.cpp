/*
 * Turns a Model into a Frame of cells, keeping nothing between calls but the constant help text.
 * render picks a layout from the screen size and the mode, then gives each area to a drawing
 * helper with its position and size. Card text and paths are made visible and measured in columns
 * before they are put, so wide or replaced characters don't push later cells out of place. The
 * bottom rows are drawn last because a long message overwrites the end of the details. list_rows
 * uses the same row constants as render, so paging and drawing agree.
 */
#include "browse/view.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ps1/icon.h"
#include "text.h"

namespace quorvix::browse {

namespace {

using tui::Colour;
using tui::Frame;
using tui::Style;

// The bottom, detail, head and free-slot rows add up to 15, so a 24-row screen leaves 9 rows for
// saves. render, draw_pane and list_rows subtract these same constants, so changing one moves the
// layout and the page size together.
constexpr int kDetailRows = 10;  // `show`'s fields but a comment
constexpr int kBottomRows = 2;   // the message line and the key line
constexpr int kPaneHeadRows = 2;  // title and column heads
constexpr int kFreeRows = 1;
constexpr int kIconColumns = static_cast<int>(ps1::kIconSide);
// A cell shows two pixels, one above the other, so an icon takes half as many rows as columns.
constexpr int kIconRows = static_cast<int>(ps1::kIconSide / 2);
constexpr int kIconGap = 2;
constexpr std::size_t kMessageRows = 3;  // the most a message takes
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kMarker = ">";

// The initialisers are positional: two colours left at their default, then three flags that must
// stay in the order Style declares them.
const Style kPlain{};
const Style kReverse{{}, {}, false, true, false};
const Style kBold{{}, {}, true, false, false};
const Style kDim{{}, {}, false, false, true};

// Counts columns, not bytes or scalars: two fullwidth letters are 6 bytes but 4 columns.
// next_scalar moves `pos` past what it reads, which is what ends the loop.
std::size_t width_of(std::string_view utf8) {
    std::size_t columns = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        columns += text::columns_of(text::next_scalar(utf8, pos));
    }
    return columns;
}

// `utf8` made visible and cut to `width` columns, an ellipsis ending what
// was cut.
std::string fit(std::string_view utf8, std::size_t width) {
    std::string shown = text::visible(utf8);
    if (width_of(shown) <= width) return shown;
    // Zero width leaves no room even for the ellipsis, and returning here keeps `width - 1` below
    // from wrapping round.
    if (width == 0) return {};
    std::size_t columns = 0;
    std::size_t pos = 0;
    while (pos < shown.size()) {
        std::size_t next = pos;
        const std::size_t w = text::columns_of(text::next_scalar(shown, next));
        // One column is held back for the ellipsis: a 15-column name in 14 columns keeps 13 and
        // the ellipsis. A two-column character that would cross the limit is dropped whole, so the
        // result can be one column short of `width`.
        if (columns + w > width - 1) break;
        columns += w;
        pos = next;
    }
    shown.resize(pos);
    shown += kEllipsis;
    return shown;
}

// `utf8` made visible and broken at spaces into lines of at most `width`
// columns, at most `most` of them (the last cut with an ellipsis when more
// would follow).
std::vector<std::string> wrapped(std::string_view utf8, std::size_t width, std::size_t most) {
    const std::string shown = text::visible(utf8);
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    while (pos < shown.size()) {
        const std::size_t space = shown.find(' ', pos);
        const std::size_t end = space == std::string::npos ? shown.size() : space;
        const std::string_view word = std::string_view(shown).substr(pos, end - pos);
        pos = space == std::string::npos ? shown.size() : space + 1;
        // The 1 is the space that would join the word to the line. A word wider than `width` is
        // not broken: it gets a line to itself, which fit cuts at the end.
        if (!line.empty() && width_of(line) + 1 + width_of(word) > width) {
            lines.push_back(std::move(line));
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    // Empty text still gives one empty line, so callers have at least one to place.
    if (!line.empty() || lines.empty()) lines.push_back(std::move(line));
    // `most` must be at least 1, since back() needs a line. The added ellipsis can push the line
    // past `width`, and fit then cuts it again: at width 10 a full line grows to 12 columns and
    // ends as 9 columns and an ellipsis.
    if (lines.size() > most) {
        lines.resize(most);
        lines.back() += " ";
        lines.back() += std::string(kEllipsis);
    }
    for (std::string& each : lines) each = fit(each, width);
    return lines;
}

// `cell` made visible, cut and padded to exactly `width` columns.
std::string padded(std::string_view cell, std::size_t width) {
    std::string out = fit(cell, width);
    // Measured again because fit may return fewer columns than asked, even for text it has cut.
    const std::size_t used = width_of(out);
    if (used < width) out.append(width - used, ' ');
    return out;
}

// `ascii` right-aligned in `width` columns.
std::string right(std::string_view ascii, std::size_t width) {
    // Counts bytes as columns, which holds only for ASCII. Text that is too long is returned
    // whole, not cut.
    return ascii.size() >= width ? std::string(ascii)
                                 : std::string(width - ascii.size(), ' ') + std::string(ascii);
}

// The columns of a pane `width` wide: slot, name, title, blocks, status.
struct Columns {
    std::size_t name = 0;
    std::size_t title = 0;
    std::size_t status = 0;
};

// Shares out what the fixed parts of a row leave. At width 39 the status takes 3 columns and the
// fixed parts 12, so 27 remain: the name gets 27 * 11 / 20 = 14 and the title 13. At width 80 the
// status takes 7, 64 remain, the name stops at its limit of 20 and the title gets 44.
Columns columns_for(int width) {
    Columns c;
    c.status = width >= 60 ? 7 : 3;
    // The terms follow row_text's format from left to right: leading space, slot, three
    // separators, blocks, separator, status. A change to that format must be made here too, or
    // rows no longer fill the pane exactly.
    const int fixed = 1 + 2 + 1 + 1 + 1 + 2 + 1 + static_cast<int>(c.status);
    const int rest = std::max(width - fixed, 2);
    c.name = static_cast<std::size_t>(std::min(20, std::max(rest * 11 / 20, 1)));
    c.title = static_cast<std::size_t>(rest) - c.name;
    return c;
}

std::string row_text(const Columns& c, std::string_view slot, std::string_view name,
                     std::string_view title, std::string_view blocks, std::string_view status) {
    // The leading space is the column where draw_pane puts the selection marker, so the marker
    // never covers a slot number.
    return fmt::format(" {} {} {} {} {}", right(slot, 2), padded(name, c.name),
                       padded(title, c.title), right(blocks, 2), fit(status, c.status));
}

// The last component of a path, as the panes and the choice name a card.
std::string_view file_name(std::string_view path) {
    // Both separators count on every platform. The result points into `path`, so it must not
    // outlive it.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void draw_pane(Frame& frame, const Pane& pane, bool active, int x, int width, int height) {
    const Card& card = pane.card;
    const std::string_view name = file_name(card.path);
    const std::string title =
        card.container.empty() ? std::string(name) : fmt::format("{} ({})", name, card.container);
    // Filled across the full width first, so that the reverse bar runs on past the end of a short
    // title.
    frame.fill(x, 0, width, 1, U' ', active ? kReverse : kBold);
    frame.put(x, 0, fit(title, static_cast<std::size_t>(width)), active ? kReverse : kBold);
    const Columns c = columns_for(width);
    frame.put(x, 1, row_text(c, "#", "Save", "Title", "Bl", c.status >= 7 ? "Status" : "St"), kDim);
    const int rows = height - kPaneHeadRows - kFreeRows;
    // The error stands in place of the saves and the free-slots line; the title and column heads
    // above it stay.
    if (!card.error.empty()) {
        frame.put(x, kPaneHeadRows, fit(card.error, static_cast<std::size_t>(width)), kBold);
        return;
    }
    const std::size_t shown_rows = static_cast<std::size_t>(std::max(rows, 1));
    // Scrolls just far enough to keep the selection on the last row: with 9 rows shown, selecting
    // index 9 makes index 1 the top one.
    const std::size_t top = pane.selected >= shown_rows ? pane.selected - shown_rows + 1 : 0;
    for (std::size_t i = top; i < card.saves.size() && i < top + shown_rows; ++i) {
        const ps1::SlotInfo& info = card.saves[i].info;
        const Style style = info.deleted ? kDim : kPlain;
        const int y = kPaneHeadRows + static_cast<int>(i - top);
        const std::string_view status =
            c.status >= 7 ? (info.deleted ? "deleted" : "active") : (info.deleted ? "del" : "act");
        frame.put(x, y,
                  row_text(c, fmt::format("{}", info.slot_index + 1), info.name, info.title,
                           fmt::format("{}", info.blocks), status),
                  style);
        // The selection is a marker in the first column rather than the
        // whole row in reverse video: moving it rewrites two cells, not two
        // rows.
        if (i == pane.selected) frame.put(x, y, kMarker, active ? kReverse : kBold);
    }
    frame.put(
        x, height - 1,
        fit(fmt::format("Free slots: {} of 15", card.free_slots), static_cast<std::size_t>(width)),
        kDim);
}

Colour colour_of(const image::Colour& c) {
    // A pixel half without a colour keeps the terminal's default, so transparent parts show the
    // background.
    if (!c) return {};
    return Colour{c->r, c->g, c->b, true};
}

void draw_icon(Frame& frame, const ps1::Icon& icon, std::size_t picture, int x, int y) {
    for (int row = 0; row < kIconRows; ++row) {
        for (int col = 0; col < kIconColumns; ++col) {
            const ps1::IconCell cell = ps1::icon_cell(icon, picture, static_cast<std::size_t>(col),
                                                      static_cast<std::size_t>(row));
            Style style;
            style.fg = colour_of(cell.fg);
            style.bg = colour_of(cell.bg);
            frame.put(x + col, y + row, cell.glyph, style);
        }
    }
}

void draw_details(Frame& frame, const Model& model, int y, int cols, tui::ColourDepth depth,
                  std::size_t tick) {
    const SaveRow* save = selected_save(model, model.active);
    if (save == nullptr) return;
    int x = 0;
    // The test for empty frames also protects the modulo below from dividing by zero.
    if (depth != tui::ColourDepth::None && save->icon && !save->icon->frames.empty()) {
        // The icon starts one row below the first field, and its 8 rows end within the 10 detail
        // rows. `tick` may grow without limit, as the modulo brings it back to the first picture.
        draw_icon(frame, *save->icon, tick % save->icon->frames.size(), 0, y + 1);
        x = kIconColumns + kIconGap;
    }
    const auto width = static_cast<std::size_t>(cols - x);
    for (int i = 0; i < kDetailRows && i < static_cast<int>(save->details.size()); ++i) {
        frame.put(x, y + i, fit(save->details[static_cast<std::size_t>(i)], width));
    }
}

std::string_view prompt_label(Prompt prompt) {
    switch (prompt) {
        case Prompt::Rename:
            return "New name: ";
        case Prompt::Export:
            return "Export to: ";
        case Prompt::Open:
            return "Open card: ";
    }
    return "";
}

// The line being typed, scrolled so that the cursor shows.
void draw_line(Frame& frame, const Model& model, int y, int cols) {
    const std::string_view label = prompt_label(model.prompt);
    const int x = frame.put(0, y, label, kBold);
    // The halves are converted separately so that the width of the visible first half gives the
    // cursor's column. The cursor is a byte offset and must not exceed the text's length, or
    // substr throws.
    const std::string before = text::visible(model.line.text.substr(0, model.line.cursor));
    const std::string after = text::visible(model.line.text.substr(model.line.cursor));
    // One column is kept for the cursor: with 80 columns and a 10-column label, 69 remain, so the
    // cursor stands at column 79 at most.
    const auto room = static_cast<std::size_t>(std::max(cols - x - 1, 1));
    std::string head = before;
    while (width_of(head) > room) {
        std::size_t pos = 0;
        (void)text::next_scalar(head, pos);
        // Whole scalars are dropped from the front, so a multi-byte character is never split.
        head.erase(0, pos);
    }
    const int at = frame.put(x, y, head);
    frame.put(at, y, after);
    frame.cursor(std::pair<int, int>{at, y});
}

// A message or question longer than the line takes the lines above it too,
// over the bottom of the details.
void draw_message(Frame& frame, std::string_view text, int y, int cols, const Style& style) {
    const std::vector<std::string> lines =
        wrapped(text, static_cast<std::size_t>(cols), kMessageRows);
    // The last line lands on `y` and earlier ones go above it: three lines with `y` at 22 take
    // rows 20, 21 and 22.
    int at = y - static_cast<int>(lines.size()) + 1;
    for (const std::string& line : lines) {
        // Only the rows above `y` already hold details, which would otherwise show beside a
        // shorter line.
        if (at < y) frame.fill(0, at, cols, 1, U' ');
        frame.put(0, at++, line, style);
    }
}

void draw_bottom(Frame& frame, const Model& model, int cols, int rows, tui::ColourDepth depth) {
    const int message_y = rows - 2;
    const int keys_y = rows - 1;
    std::string_view keys = kKeyLine;
    switch (model.mode) {
        case Mode::Typing:
            draw_line(frame, model, message_y, cols);
            keys = model.prompt == Prompt::Open ? kOpenKeys : kTypingKeys;
            break;
        case Mode::Asking:
            draw_message(frame, model.question, message_y, cols, kBold);
            keys = kAskingKeys;
            break;
        default: {
            Style style = model.message_is_error ? kBold : kPlain;
            // Without colour an error is told apart by bold alone.
            if (model.message_is_error && depth != tui::ColourDepth::None) {
                style.fg = Colour{0xCD, 0x31, 0x31, true};
            }
            draw_message(frame, model.message, message_y, cols, style);
            if (model.mode == Mode::Choosing) keys = kChoosingKeys;
            break;
        }
    }
    frame.fill(0, keys_y, cols, 1, U' ', kReverse);
    frame.put(0, keys_y, fit(keys, static_cast<std::size_t>(cols)), kReverse);
}

void draw_choices(Frame& frame, const Model& model, int cols, int rows) {
    frame.put(0, 0, kChoosingTitle, kBold);
    // Takes off the title row and the two bottom rows: 24 rows leave 21 choices, on rows 1 to 21.
    const auto shown_rows = static_cast<std::size_t>(std::max(rows - kBottomRows - 1, 1));
    const std::size_t top = model.choice >= shown_rows ? model.choice - shown_rows + 1 : 0;
    for (std::size_t i = top; i < model.choices.size() && i < top + shown_rows; ++i) {
        const int y = 1 + static_cast<int>(i - top);
        const Style style = i == model.choice ? kReverse : kPlain;
        if (i == model.choice) frame.fill(0, y, cols, 1, U' ', style);
        frame.put(
            0, y,
            fit(fmt::format("  {}", file_name(model.choices[i])), static_cast<std::size_t>(cols)),
            style);
    }
}

}  // namespace

const std::vector<std::string_view>& help_lines() {
    // Built on the first call and kept, so the returned reference and its views of literals stay
    // valid.
    static const std::vector<std::string_view> lines = {
        "quorvix browse: the saves of one or two cards",
        "",
        "  \u2191 \u2193 PgUp PgDn Home End   choose a save",
        "  Tab \u2190 \u2192                  the other card",
        "  c        copy the save to the other card",
        "  m        move it there (copy, then delete here)",
        "  d        delete the save (asks first)",
        "  u        bring back a deleted save",
        "  r        rename the save",
        "  e        export the save to a file (.mcs unless the name says another format)",
        "  o        open another card in this pane (Tab completes file names)",
        "  l        read the cards again",
        "  ?        this help",
        "  q        quit (Ctrl-C too)",
        "",
        "Every change is written at once, as the command of its name writes it.",
        "Any key goes back.",
    };
    return lines;
}

std::size_t list_rows(int rows) {
    // Matches the row count draw_pane works out from its height. The floor of 1 also keeps the
    // subtraction from going negative and turning into a huge size_t.
    return static_cast<std::size_t>(
        std::max(rows - kBottomRows - kDetailRows - kPaneHeadRows - kFreeRows, 1));
}

Frame render(const Model& model, int cols, int rows, tui::ColourDepth depth, std::size_t tick) {
    Frame frame(cols, rows);
    if (cols < kMinColumns || rows < kMinRows) {
        frame.put(0, 0, fmt::format(kTooSmall, cols, rows));
        return frame;
    }
    if (model.mode == Mode::Help) {
        int y = 0;
        for (std::string_view line : help_lines()) frame.put(0, y++, line);
        return frame;
    }
    // With no card open there is nothing to show below the list, so it gets the whole height;
    // otherwise it takes only the panes' area and the details stay.
    if (model.mode == Mode::Choosing && model.panes.empty()) {
        draw_choices(frame, model, cols, rows);
        draw_bottom(frame, model, cols, rows, depth);
        return frame;
    }
    const int panes_height = rows - kBottomRows - kDetailRows;
    if (model.mode == Mode::Choosing) {
        draw_choices(frame, model, cols, panes_height);
    } else if (model.panes.size() == 1) {
        draw_pane(frame, model.panes[0], true, 0, cols, panes_height);
    } else if (model.panes.size() >= 2) {
        // One column goes to the divider: 80 columns give 39 on the left, the bar at column 39,
        // and 40 on the right. With an odd number of columns both panes are equally wide.
        const int left = (cols - 1) / 2;
        draw_pane(frame, model.panes[0], model.active == 0, 0, left, panes_height);
        frame.fill(left, 0, 1, panes_height, U'\u2502', kDim);
        draw_pane(frame, model.panes[1], model.active == 1, left + 1, cols - left - 1,
                  panes_height);
    }
    draw_details(frame, model, panes_height, cols, depth, tick);
    draw_bottom(frame, model, cols, rows, depth);
    return frame;
}

}  // namespace quorvix::browse
