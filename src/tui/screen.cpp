#include "tui/screen.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "text.h"

namespace quorvix::tui {

// --- Colours ------------------------------------------------------------------

namespace {

// The six levels of each primary in the 256-colour palette's 6x6x6 cube.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// The cube level nearest to a primary's value.
int nearest_level(int value) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
        if (std::abs(kCubeLevels[static_cast<std::size_t>(i)] - value) <
            std::abs(kCubeLevels[static_cast<std::size_t>(best)] - value))
            best = i;
    }
    return best;
}

int squared_distance(int r1, int g1, int b1, int r2, int g2, int b2) {
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

}  // namespace

std::uint8_t palette_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
    const auto level = [](int i) { return kCubeLevels[static_cast<std::size_t>(i)]; };
    const int cube = 16 + 36 * ri + 6 * gi + bi;
    const int cube_distance = squared_distance(r, g, b, level(ri), level(gi), level(bi));
    // The grey ramp: 232 + i is 8 + 10 i in each primary.
    const int mean = (r + g + b) / 3;
    const int grey = std::clamp((mean - 3) / 10, 0, 23);
    const int grey_value = 8 + 10 * grey;
    const int grey_distance = squared_distance(r, g, b, grey_value, grey_value, grey_value);
    return static_cast<std::uint8_t>(grey_distance < cube_distance ? 232 + grey : cube);
}

// --- Frames -------------------------------------------------------------------

namespace {

// A cell's text may gather zero-width characters after its own up to this
// many bytes; more are dropped.
constexpr std::size_t kMaxCellBytes = 32;

// The character as a cell shows it (a control as text::visible shows it)
// and its width.
struct Shown {
    std::string bytes;
    std::size_t width = 0;
};

Shown shown(char32_t cp) {
    Shown s;
    text::append_utf8(s.bytes, cp);
    if (!text::is_shown_as_is(cp)) {
        s.bytes = text::visible(s.bytes);
        std::size_t pos = 0;
        cp = text::next_scalar(s.bytes, pos);
    }
    s.width = text::columns_of(cp);
    return s;
}

}  // namespace

Frame::Frame(int cols, int rows)
    : cols_(std::max(cols, 0)),
      rows_(std::max(rows, 0)),
      cells_(static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_)) {
    if (cols_ == 0 || rows_ == 0) {
        cols_ = rows_ = 0;
        cells_.clear();
    }
}

void Frame::set(int x, int y, std::string_view text, int width, const Style& style) {
    const auto blank = [&](int at) {
        Cell& c = cell(at, y);
        c.text = " ";
        c.continuation = false;
    };
    // The other half of a wide character overwritten becomes a space.
    if (cell(x, y).continuation) blank(x - 1);
    const int end = x + width;  // the column after this character
    if (end < cols_ && cell(end, y).continuation) blank(end);
    if (width == 2) {
        Cell& right = cell(x + 1, y);
        right.text.clear();
        right.style = style;
        right.continuation = true;
    }
    Cell& c = cell(x, y);
    c.text.assign(text);
    c.style = style;
    c.continuation = false;
}

int Frame::put(int x, int y, std::string_view utf8, const Style& style) {
    const bool on_frame = y >= 0 && y < rows_;
    int last = -1;  // the cell this call wrote last, for zero-width characters
    std::size_t pos = 0;
    while (pos < utf8.size() && x < cols_) {
        const Shown ch = shown(text::next_scalar(utf8, pos));
        if (ch.width == 0) {
            if (last >= 0 && cell(last, y).text.size() + ch.bytes.size() <= kMaxCellBytes)
                cell(last, y).text += ch.bytes;
            continue;
        }
        const int width = static_cast<int>(ch.width);
        if (x < 0) {
            // Only the right half of a wide character at the left edge shows.
            if (x + width > 0 && on_frame) set(0, y, " ", 1, style);
            x += width;
            last = -1;
            continue;
        }
        if (x + width > cols_) {
            if (on_frame) set(x, y, " ", 1, style);
            x = cols_;
            break;
        }
        if (on_frame) {
            set(x, y, ch.bytes, width, style);
            last = x;
        }
        x += width;
    }
    return std::clamp(x, 0, cols_);
}

void Frame::fill(int x, int y, int width, int height, char32_t ch, const Style& style) {
    Shown s = shown(ch);
    if (s.width == 0) s = {" ", 1};
    const int x0 = std::max(x, 0), x1 = std::min(x + width, cols_);
    const int y0 = std::max(y, 0), y1 = std::min(y + height, rows_);
    const int w = static_cast<int>(s.width);
    for (int row = y0; row < y1; ++row) {
        int col = x0;
        for (; col + w <= x1; col += w) set(col, row, s.bytes, w, style);
        for (; col < x1; ++col) set(col, row, " ", 1, style);
    }
}

void Frame::cursor(std::optional<std::pair<int, int>> at) {
    if (at && (at->first < 0 || at->first >= cols_ || at->second < 0 || at->second >= rows_))
        at.reset();
    cursor_ = at;
}

std::string Frame::line(int y) const {
    std::string out;
    for (int x = 0; x < cols_; ++x) out += at(x, y).text;
    return out;
}

// --- Differences --------------------------------------------------------------

namespace {

// A colour as the terminal is told it in the depth at hand.
struct PenColour {
    enum class Kind : std::uint8_t { Default, Index, Rgb } kind = Kind::Default;
    std::uint8_t r = 0, g = 0, b = 0;  // r is the index for Kind::Index
    friend bool operator==(const PenColour&, const PenColour&) = default;
};

// A style as the terminal shows it in the depth at hand: two styles with the
// same pen look the same.
struct Pen {
    PenColour fg, bg;
    bool bold = false, dim = false, reverse = false;
    friend bool operator==(const Pen&, const Pen&) = default;
};

PenColour pen_colour(const Colour& c, ColourDepth depth) {
    if (!c.set || depth == ColourDepth::None) return {};
    if (depth == ColourDepth::Palette256)
        return {PenColour::Kind::Index, palette_index(c.r, c.g, c.b)};
    return {PenColour::Kind::Rgb, c.r, c.g, c.b};
}

Pen pen_of(const Style& s, ColourDepth depth) {
    return {pen_colour(s.fg, depth), pen_colour(s.bg, depth), s.bold, s.dim, s.reverse};
}

// "38;5;n" and the like; `base` is 30 for the foreground, 40 for the background.
void append_colour(std::string& params, const PenColour& c, int base) {
    if (!params.empty()) params += ';';
    switch (c.kind) {
        case PenColour::Kind::Default:
            fmt::format_to(std::back_inserter(params), "{}", base + 9);
            break;
        case PenColour::Kind::Index:
            fmt::format_to(std::back_inserter(params), "{};5;{}", base + 8, c.r);
            break;
        case PenColour::Kind::Rgb:
            fmt::format_to(std::back_inserter(params), "{};2;{};{};{}", base + 8, c.r, c.g, c.b);
            break;
    }
}

void append_param(std::string& params, std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
}

// The SGR sequence that changes the pen `from` into `to`: the shorter of the
// changes alone and a reset followed by all of `to`.
std::string sgr(const Pen& from, const Pen& to) {
    if (from == to) return {};
    std::string changes;
    if ((from.bold && !to.bold) || (from.dim && !to.dim)) {
        append_param(changes, "22");  // normal intensity: neither bold nor dim
        if (to.bold) append_param(changes, "1");
        if (to.dim) append_param(changes, "2");
    } else {
        if (to.bold && !from.bold) append_param(changes, "1");
        if (to.dim && !from.dim) append_param(changes, "2");
    }
    if (from.reverse != to.reverse) append_param(changes, to.reverse ? "7" : "27");
    if (from.fg != to.fg) append_colour(changes, to.fg, 30);
    if (from.bg != to.bg) append_colour(changes, to.bg, 40);

    std::string reset;
    if (to.bold) append_param(reset, "1");
    if (to.dim) append_param(reset, "2");
    if (to.reverse) append_param(reset, "7");
    if (to.fg != PenColour{}) append_colour(reset, to.fg, 30);
    if (to.bg != PenColour{}) append_colour(reset, to.bg, 40);
    if (!reset.empty()) reset.insert(0, "0;");  // "ESC[m" alone is the reset

    const std::string& shorter = reset.size() < changes.size() ? reset : changes;
    return "\x1b[" + shorter + "m";
}

struct Position {
    int x = 0, y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// "ESC [ n c", with n left out when it is 1.
std::string relative(int n, char c) {
    if (n == 1) return fmt::format("\x1b[{}", c);
    return fmt::format("\x1b[{}{}", n, c);
}

// The bytes that move the cursor along a row from column `from` to `to`.
std::string horizontal(int from, int to) {
    if (from == to) return {};
    if (to == 0) return "\r";
    std::string best = fmt::format("\x1b[{}G", to + 1);  // CHA
    std::string step = to > from ? relative(to - from, 'C') : relative(from - to, 'D');
    return step.size() < best.size() ? step : best;
}

// The shortest bytes that move the cursor from `from` (where it is not
// known: nothing) to `to`.
std::string move(std::optional<Position> from, Position to) {
    std::string best;
    if (to.x == 0 && to.y == 0) {
        best = "\x1b[H";
    } else if (to.x == 0) {
        best = fmt::format("\x1b[{}H", to.y + 1);
    } else {
        best = fmt::format("\x1b[{};{}H", to.y + 1, to.x + 1);
    }
    if (!from) return best;
    if (*from == to) return {};
    std::string rel;
    if (from->y == to.y) {
        rel = horizontal(from->x, to.x);
    } else if (to.y == from->y + 1 && to.x == 0) {
        rel = "\r\n";  // the next line never scrolls: it lies inside the screen
    } else {
        rel = to.y > from->y ? relative(to.y - from->y, 'B') : relative(from->y - to.y, 'A');
        rel += horizontal(from->x, to.x);
    }
    return rel.size() < best.size() ? rel : best;
}

// Unchanged cells rewritten instead of moving over them, at most.
constexpr int kMaxGap = 8;

class Painter {
  public:
    Painter(const Frame& before, const Frame& after, ColourDepth depth, std::string& out)
        : before_(before), after_(after), depth_(depth), out_(out) {}

    // Everything that differs, row by row; the cursor's place when it is
    // known at the start.
    void paint(std::optional<Position> at) {
        at_ = at;
        for (int y = 0; y < after_.rows(); ++y) paint_row(y);
        out_ += sgr(pen_, Pen{});
        pen_ = Pen{};
    }

    [[nodiscard]] std::optional<Position> at() const { return at_; }

  private:
    [[nodiscard]] bool changed(int x, int y) const {
        const Cell& a = before_.at(x, y);
        const Cell& b = after_.at(x, y);
        if (a == b) return false;
        return a.continuation != b.continuation || a.text != b.text ||
               pen_of(a.style, depth_) != pen_of(b.style, depth_);
    }

    [[nodiscard]] bool is_blank(const Cell& c) const {
        return !c.continuation && c.text == " " && pen_of(c.style, depth_) == Pen{};
    }

    [[nodiscard]] int width_at(int x, int y) const {
        return x + 1 < after_.cols() && after_.at(x + 1, y).continuation ? 2 : 1;
    }

    void paint_row(int y) {
        const int cols = after_.cols();
        // From `blank_from` on, the row is blank in the default style: erased
        // to its end at once when more than a few of those cells changed.
        int blank_from = cols;
        while (blank_from > 0 && is_blank(after_.at(blank_from - 1, y))) --blank_from;
        int tail_changes = 0;
        for (int x = blank_from; x < cols; ++x) tail_changes += changed(x, y) ? 1 : 0;

        for (int x = 0; x < cols; ++x) {
            if (after_.at(x, y).continuation || !changed(x, y)) continue;
            if (x >= blank_from && tail_changes > 3) {
                go_to({x, y});
                out_ += sgr(pen_, Pen{});
                pen_ = Pen{};
                out_ += "\x1b[K";
                return;
            }
            go_to({x, y});
            const Cell& c = after_.at(x, y);
            const Pen pen = pen_of(c.style, depth_);
            out_ += sgr(pen_, pen);
            pen_ = pen;
            out_ += c.text;
            advance(width_at(x, y));
        }
    }

    // Moves the cursor to `to`, rewriting the unchanged cells before it on
    // the row when that is shorter.
    void go_to(Position to) {
        if (at_ && at_->y == to.y && at_->x < to.x && to.x - at_->x <= kMaxGap) {
            std::string gap;
            bool same_pen = true;
            for (int x = at_->x; x < to.x && same_pen; ++x) {
                const Cell& c = after_.at(x, to.y);
                same_pen = pen_of(c.style, depth_) == pen_;
                gap += c.text;
            }
            const std::string moved = move(at_, to);
            if (same_pen && gap.size() <= moved.size()) {
                out_ += gap;
                at_ = to;
                return;
            }
            out_ += moved;
            at_ = to;
            return;
        }
        out_ += move(at_, to);
        at_ = to;
    }

    void advance(int width) {
        at_->x += width;
        // At the right edge the terminal waits to wrap: where the cursor then
        // goes differs between terminals.
        if (at_->x >= after_.cols()) at_.reset();
    }

    const Frame& before_;
    const Frame& after_;
    ColourDepth depth_;
    std::string& out_;
    Pen pen_;
    std::optional<Position> at_;
};

std::optional<Position> position(std::optional<std::pair<int, int>> at) {
    if (!at) return std::nullopt;
    return Position{at->first, at->second};
}

}  // namespace

std::string diff(const Frame& before, const Frame& after, ColourDepth depth) {
    std::string out;
    if (after.empty()) return out;
    const bool redraw =
        before.empty() || before.cols() != after.cols() || before.rows() != after.rows();
    // After a full redraw the cursor is shown or hidden whatever `before`
    // says: an empty frame may stand for a terminal whose state is unknown.
    const std::optional<bool> cursor_shown =
        redraw ? std::nullopt : std::optional<bool>(before.cursor().has_value());
    const Frame blank = redraw ? Frame(after.cols(), after.rows()) : Frame();
    Painter painter(redraw ? blank : before, after, depth, out);
    if (redraw) {
        out += "\x1b[m\x1b[H\x1b[2J";
        painter.paint(Position{0, 0});
    } else {
        painter.paint(position(before.cursor()));
    }
    if (const auto to = position(after.cursor())) {
        out += move(painter.at(), *to);
        if (cursor_shown != true) out += "\x1b[?25h";
    } else if (cursor_shown != false) {
        out += "\x1b[?25l";
    }
    return out;
}

}  // namespace quorvix::tui
