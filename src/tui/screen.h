#pragma once

// A cell buffer for a full-screen terminal program and the VT escape
// sequences that bring a terminal from one frame to the next. Pure: the
// bytes are written by the caller (os::Terminal).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvix::tui {

struct Colour {
    std::uint8_t r = 0, g = 0, b = 0;
    bool set = false;  // unset: the terminal's default colour
    friend bool operator==(const Colour&, const Colour&) = default;
};

// A colour that is set.
[[nodiscard]] constexpr Colour rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return Colour{r, g, b, true};
}

struct Style {
    Colour fg, bg;
    bool bold = false, reverse = false, dim = false;
    friend bool operator==(const Style&, const Style&) = default;
};

// None: no colour escapes at all (NO_COLOR); bold, dim and reverse stay.
enum class ColourDepth { None, Palette256, TrueColour };

// The index in the xterm 256-colour palette nearest to a 24-bit colour,
// from its 6x6x6 cube (16..231) and its grey ramp (232..255); the first 16,
// which every terminal colours its own way, are never chosen.
[[nodiscard]] std::uint8_t palette_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// One cell of a frame: the UTF-8 bytes of one character of width 1 or 2
// (with the zero-width characters that follow it), or the right half of a
// wide character (`continuation`, with no text of its own).
struct Cell {
    std::string text = " ";
    Style style;
    bool continuation = false;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A grid of cells, blank (spaces in the default style) when made.
class Frame {
  public:
    Frame() = default;
    Frame(int cols, int rows);

    [[nodiscard]] int cols() const { return cols_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] bool empty() const { return cells_.empty(); }

    // Writes UTF-8 text from (x, y), clipped at the edges (a wide character
    // that does not fit becomes a space); returns the column after the last
    // cell written. Widths as quorvix::text measures them (utf8proc); a
    // zero-width character joins the character before it in this text, or
    // is dropped. Control characters never reach a cell: C0 controls and DEL
    // become their control pictures, C1 and bidirectional controls and
    // ill-formed bytes U+FFFD, as text::visible shows them.
    int put(int x, int y, std::string_view utf8, const Style& style = {});

    // Fills the rectangle (clipped) with `ch` in `style`.
    void fill(int x, int y, int width, int height, char32_t ch, const Style& style = {});

    // Places the visible cursor at (x, y) (for a line being typed), or hides it.
    void cursor(std::optional<std::pair<int, int>> at);
    [[nodiscard]] std::optional<std::pair<int, int>> cursor() const { return cursor_; }

    // The cell at (x, y), which must be inside the frame.
    [[nodiscard]] const Cell& at(int x, int y) const { return cells_[index(x, y)]; }

    // Row y's characters as text (the right halves of wide characters left
    // out), for tests and screenshots.
    [[nodiscard]] std::string line(int y) const;

    friend bool operator==(const Frame&, const Frame&) = default;

  private:
    [[nodiscard]] std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(x);
    }
    Cell& cell(int x, int y) { return cells_[index(x, y)]; }
    // Puts one character of width 1 or 2 at (x, y), inside the frame,
    // blanking the other half of any wide character it overwrites.
    void set(int x, int y, std::string_view text, int width, const Style& style);

    int cols_ = 0, rows_ = 0;
    std::vector<Cell> cells_;
    std::optional<std::pair<int, int>> cursor_;
};

// The bytes that turn a terminal showing `before` into one showing `after`:
// only the cells that changed (cursor moves, style changes as SGR, text),
// nothing when they are equal; a full redraw (clear, then every cell that is
// not blank) when `before` is empty or has another size. Colours in the
// given depth (24-bit, the nearest of the 256-colour palette, or none).
//
// The terminal is taken to be as the previous diff left it: the default
// style, the cursor at before's cursor when that is shown and somewhere
// unknown when it is hidden. Every diff ends in the default style, with the
// cursor shown at after's cursor or hidden; a full redraw says which
// whatever it was (an empty `before` stands for a terminal in any state, as
// after a resize).
[[nodiscard]] std::string diff(const Frame& before, const Frame& after, ColourDepth depth);

}  // namespace quorvix::tui
