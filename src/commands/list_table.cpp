#include "commands/list_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#include "ps1/facts.h"
#include "text.h"

namespace quorvix::commands {

namespace {

constexpr std::size_t kColumns = 7;
constexpr std::array<std::string_view, kColumns> kHeaders = {"Slot",   "Save", "Title", "Region",
                                                             "Blocks", "Size", "Status"};
constexpr std::array<bool, kColumns> kRightAligned = {true, false, false, false, true, true, false};

struct Border {
    std::string_view left;
    std::string_view junction;
    std::string_view right;
};
constexpr Border kTop{"┌", "┬", "┐"};
constexpr Border kSeparator{"├", "┼", "┤"};
constexpr Border kBottom{"└", "┴", "┘"};
constexpr std::string_view kHorizontal = "─";
constexpr std::string_view kVertical = "│";

// Every piece of a border is one character of three bytes, one column wide.
constexpr std::size_t kBoxBytes = 3;
static_assert(kHorizontal.size() == kBoxBytes && kVertical.size() == kBoxBytes &&
              kTop.left.size() == kBoxBytes && kTop.junction.size() == kBoxBytes);

// A run of horizontal lines, copied whole or in part.
constexpr std::size_t kRun = 64;
std::string_view horizontal_run() {
    static const std::string run = [] {
        std::string r;
        for (std::size_t k = 0; k < kRun; ++k) r += kHorizontal;
        return r;
    }();
    return run;
}

// A cell as the table shows it: text kept as it is (a view into the save or
// the headers), or the text made for it (a number, or what text::visible()
// made of text with controls in it).
struct Shown {
    std::string_view as_is;
    std::string made;
    std::size_t width = 0;

    [[nodiscard]] std::string_view text() const { return made.empty() ? as_is : made; }
};

using Row = std::array<Shown, kColumns>;
using Widths = std::array<std::size_t, kColumns>;

bool is_printable_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c - 0x20) >= 0x7F - 0x20) return false;
    }
    return true;
}

Shown shown(std::string_view utf8) {
    // Printable ASCII, the common case, is shown as it is, one column a byte.
    if (is_printable_ascii(utf8)) return {utf8, {}, utf8.size()};
    Cell cell = render_cell(utf8);
    return {{}, std::move(cell.text), cell.width};
}

// Text whose width is known and that text::visible() keeps as it is.
Shown shown(std::string_view utf8, std::optional<std::size_t> columns) {
    if (!columns) return shown(utf8);
    return {utf8, {}, *columns};
}

Shown shown_number(std::size_t n) {
    std::array<char, 24> digits{};
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    const auto size = static_cast<std::size_t>(end - digits.data());
    return {{}, std::string(digits.data(), size), size};
}

Row make_row(const ps1::SlotInfo& save, bool in_a_slot = true) {
    std::string size = format_size(save.size);
    const std::size_t size_width = size.size();  // ASCII
    return {
        in_a_slot ? shown_number(save.slot_index + 1) : Shown{},
        shown(save.name),
        shown(save.title, save.title_columns),
        shown(save.region),
        shown_number(save.blocks),
        Shown{{}, std::move(size), size_width},
        shown(save.deleted ? "deleted" : "active"),
    };
}

// Writes the table into memory sized for it exactly and filled with
// spaces: every piece is a copy to a cursor, and padding only moves it.
class TableWriter {
  public:
    explicit TableWriter(char* at) : at_(at) {}

    void put(std::string_view s) {
        // An empty cell's view may have no data at all, which memcpy must
        // not be given.
        if (s.empty()) return;
        std::memcpy(at_, s.data(), s.size());
        at_ += s.size();
    }
    void pad(std::size_t n) { at_ += n; }
    void line_feed() { *at_++ = '\n'; }
    void horizontals(std::size_t count) {
        const std::string_view run = horizontal_run();
        while (count > 0) {
            const std::size_t n = std::min(count, kRun);
            put(run.substr(0, n * kBoxBytes));
            count -= n;
        }
    }

    // The first border line, written piece by piece; the others are copies
    // of it with their own corners and junctions (border_like).
    void border(const Border& b, const Widths& widths) {
        first_border_ = at_;
        put(b.left);
        for (std::size_t i = 0; i < kColumns; ++i) {
            if (i > 0) put(b.junction);
            horizontals(widths[i] + 2);
        }
        put(b.right);
        line_feed();
        border_size_ = static_cast<std::size_t>(at_ - first_border_);
    }

    // The first border line with the corners and junctions of `b`: the
    // lines between them are the same.
    void border_like(const Border& b, const Widths& widths) {
        std::memcpy(at_, first_border_, border_size_);
        char* piece = at_;
        std::memcpy(piece, b.left.data(), kBoxBytes);
        for (std::size_t i = 0; i < kColumns; ++i) {
            piece += kBoxBytes + (widths[i] + 2) * kBoxBytes;
            const std::string_view joint = i + 1 < kColumns ? b.junction : b.right;
            std::memcpy(piece, joint.data(), kBoxBytes);
        }
        at_ += border_size_;
    }

    void row(const Row& row, const Widths& widths) {
        put(kVertical);
        for (std::size_t i = 0; i < kColumns; ++i) {
            const std::size_t pad_width = widths[i] - row[i].width;
            pad(kRightAligned[i] ? 1 + pad_width : 1);
            put(row[i].text());
            pad(kRightAligned[i] ? 1 : 1 + pad_width);
            put(kVertical);
        }
        line_feed();
    }

  private:
    char* at_;
    const char* first_border_ = nullptr;
    std::size_t border_size_ = 0;
};

// Appends the box-drawn rows, then `last_line` without a line feed.
void append_table(std::string& out, const std::vector<Row>& rows, std::string_view last_line) {
    Row header;
    for (std::size_t i = 0; i < kColumns; ++i) header[i] = {kHeaders[i], {}, kHeaders[i].size()};

    Widths widths{};
    for (std::size_t i = 0; i < kColumns; ++i) widths[i] = header[i].width;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], row[i].width);
    }

    // A border: its corners and junctions, and a horizontal line for each
    // column and the space on either side of it. A row: a vertical line
    // before each cell and after the last, each cell's text, its padding to
    // the column's width and a space on either side. Each line ends in a
    // line feed.
    std::size_t columns = 0;
    for (std::size_t w : widths) columns += w + 2;
    const auto row_size = [&widths](const Row& row) {
        std::size_t n = (kColumns + 1) * kBoxBytes + 1;
        for (std::size_t i = 0; i < kColumns; ++i) {
            n += row[i].text().size() + widths[i] - row[i].width + 2;
        }
        return n;
    };
    std::size_t size = 3 * ((kColumns + 1 + columns) * kBoxBytes + 1) + row_size(header);
    for (const Row& row : rows) size += row_size(row);
    size += last_line.size();

    const std::size_t start = out.size();
    // The length is the one asked for: libstdc++ 12 hands the operation the
    // grown capacity instead when the string has to grow.
    out.resize_and_overwrite(start + size, [&](char* buffer, std::size_t /*capacity*/) {
        std::memset(buffer + start, ' ', size);
        TableWriter writer(buffer + start);
        writer.border(kTop, widths);
        writer.row(header, widths);
        writer.border_like(kSeparator, widths);
        for (const Row& row : rows) writer.row(row, widths);
        writer.border_like(kBottom, widths);
        writer.put(last_line);
        return start + size;
    });
}

// The digits of `n`, appended.
void append_number(std::string& out, std::uint64_t n) {
    std::array<char, 24> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
    out.append(digits.data(), end);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
    // The digits of a 64-bit count, then at most ".9 KiB".
    constexpr std::size_t kDigits = 20;
    std::array<char, kDigits + 8> text{};
    char* const begin = text.data();
    char* const limit = begin + kDigits;
    if (bytes < 1024) {
        char* end = std::to_chars(begin, limit, bytes).ptr;
        *end++ = ' ';
        *end++ = 'B';
        return {begin, end};
    }
    constexpr std::array<std::string_view, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (unit + 1 < kUnits.size() && (bytes >> (10 * (unit + 2))) != 0) ++unit;

    // The value is `mantissa` / 2^`scale`. A count of more than 53 bits is
    // first rounded to the nearest double, ties to even, as the size was
    // always shown; below that every count is exact.
    std::uint64_t mantissa = bytes;
    std::size_t scale = 10 * (unit + 1);
    constexpr std::size_t kDoubleDigits = 53;
    if (const auto digits = static_cast<std::size_t>(std::bit_width(bytes));
        digits > kDoubleDigits) {
        const std::size_t excess = digits - kDoubleDigits;
        const std::uint64_t dropped = bytes & ((std::uint64_t{1} << excess) - 1);
        const std::uint64_t half = std::uint64_t{1} << (excess - 1);
        mantissa = bytes >> excess;
        if (dropped > half || (dropped == half && (mantissa & 1) != 0)) ++mantissa;
        scale -= excess;
    }
    // One decimal, rounded to nearest, ties to an even digit.
    std::uint64_t whole = mantissa >> scale;
    const std::uint64_t mask = (std::uint64_t{1} << scale) - 1;
    const std::uint64_t tenths = (mantissa & mask) * 10;
    std::uint64_t digit = tenths >> scale;
    const std::uint64_t rest = tenths & mask;
    const std::uint64_t half = std::uint64_t{1} << (scale - 1);
    if (rest > half || (rest == half && (digit & 1) != 0)) {
        if (++digit == 10) {
            digit = 0;
            ++whole;
        }
    }
    char* end = std::to_chars(begin, limit, whole).ptr;
    *end++ = '.';
    *end++ = static_cast<char>('0' + digit);
    *end++ = ' ';
    end = std::ranges::copy(kUnits[unit], end).out;
    return {begin, end};
}

Cell render_cell(std::string_view utf8) {
    Cell cell{text::visible(utf8), 0};
    // Printable ASCII is one column a byte.
    if (is_printable_ascii(cell.text)) {
        cell.width = cell.text.size();
        return cell;
    }
    // What visible() leaves is well-formed, and each picture or replacement
    // it put in is one column wide.
    const std::string_view shown_text = cell.text;
    std::size_t pos = 0;
    while (pos < shown_text.size())
        cell.width += text::columns_of(text::next_scalar(shown_text, pos));
    return cell;
}

void append_save_table(std::string& out, const std::vector<ps1::SlotInfo>& saves,
                       std::size_t free) {
    std::vector<Row> rows;
    rows.reserve(saves.size());
    for (const ps1::SlotInfo& save : saves) rows.push_back(make_row(save));
    std::string last_line = "Free slots: ";
    append_number(last_line, free);
    last_line += " of ";
    append_number(last_line, ps1::kSlotCount);
    append_table(out, rows, last_line);
}

void append_single_save_table(std::string& out, const ps1::SlotInfo& save,
                              std::string_view format_title) {
    std::string last_line = "Single save (";
    last_line += format_title;
    last_line += ')';
    append_table(out, {make_row(save, false)}, last_line);
}

std::string format_save_table(const std::vector<ps1::SlotInfo>& saves, std::size_t free) {
    std::string out;
    append_save_table(out, saves, free);
    return out;
}

std::string format_single_save_table(const ps1::SlotInfo& save, std::string_view format_title) {
    std::string out;
    append_single_save_table(out, save, format_title);
    return out;
}

}  // namespace quorvix::commands
