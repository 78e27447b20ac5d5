#include "commands/list_table.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "text.h"

namespace quorvix::commands {

namespace {

constexpr std::size_t kColumns = 7;
constexpr std::array<std::string_view, kColumns> kHeaders = {"Slot",   "Save", "Title", "Region",
                                                             "Blocks", "Size", "Status"};
constexpr std::array<bool, kColumns> kRightAligned = {true, false, false, false, true, true, false};

using Row = std::array<Cell, kColumns>;
using Widths = std::array<std::size_t, kColumns>;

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

// `count` horizontal lines, appended a run at a time.
void append_horizontals(std::string& out, std::size_t count) {
    constexpr std::size_t kRun = 32;
    static const std::string run = [] {
        std::string r;
        for (std::size_t k = 0; k < kRun; ++k) r += kHorizontal;
        return r;
    }();
    for (; count > kRun; count -= kRun) out += run;
    out.append(run, 0, count * kHorizontal.size());
}

void append_border(std::string& out, const Border& border, const Widths& widths) {
    out += border.left;
    for (std::size_t i = 0; i < kColumns; ++i) {
        if (i > 0) out += border.junction;
        append_horizontals(out, widths[i] + 2);
    }
    out += border.right;
    out += '\n';
}

void append_row(std::string& out, const Row& row, const Widths& widths) {
    out += kVertical;
    for (std::size_t i = 0; i < kColumns; ++i) {
        const std::size_t pad = widths[i] - row[i].width;
        out += ' ';
        if (kRightAligned[i]) out.append(pad, ' ');
        out += row[i].text;
        if (!kRightAligned[i]) out.append(pad, ' ');
        out += ' ';
        out += kVertical;
    }
    out += '\n';
}

Row make_row(const ps1::SlotInfo& save) {
    return {
        render_cell(std::to_string(save.slot_index + 1)),
        render_cell(save.name),
        render_cell(save.title),
        render_cell(save.region),
        render_cell(std::to_string(save.blocks)),
        render_cell(format_size(save.size)),
        render_cell(save.deleted ? "deleted" : "active"),
    };
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    constexpr std::array<std::string_view, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

Cell render_cell(std::string_view utf8) {
    Cell cell{text::visible(utf8), 0};
    // Printable ASCII is one column a byte.
    if (std::ranges::all_of(cell.text, [](char c) { return c >= 0x20 && c < 0x7F; })) {
        cell.width = cell.text.size();
        return cell;
    }
    // What visible() leaves is well-formed, and each picture or replacement
    // it put in is one column wide.
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(cell.text.data());
    const auto size = static_cast<utf8proc_ssize_t>(cell.text.size());
    utf8proc_ssize_t i = 0;
    while (i < size) {
        utf8proc_int32_t cp = 0;
        i += utf8proc_iterate(bytes + i, size - i, &cp);
        cell.width += static_cast<std::size_t>(utf8proc_charwidth(cp));
    }
    return cell;
}

std::string format_save_table(const std::vector<ps1::SlotInfo>& saves, std::size_t free) {
    Row header;
    for (std::size_t i = 0; i < kColumns; ++i) header[i] = render_cell(kHeaders[i]);

    std::vector<Row> rows;
    rows.reserve(saves.size());
    for (const ps1::SlotInfo& save : saves) rows.push_back(make_row(save));

    Widths widths{};
    for (std::size_t i = 0; i < kColumns; ++i) widths[i] = header[i].width;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < kColumns; ++i) widths[i] = std::max(widths[i], row[i].width);
    }

    std::string out;
    append_border(out, kTop, widths);
    append_row(out, header, widths);
    append_border(out, kSeparator, widths);
    for (const Row& row : rows) append_row(out, row, widths);
    append_border(out, kBottom, widths);
    out += fmt::format("Free slots: {} of {}", free, ps1::kSlotCount);
    return out;
}

}  // namespace quorvix::commands
