/*
 * Prints one save of a card, either as labelled text with its icon drawn in terminal colours or as
 * one JSON object. `run` reads the chosen save and decodes its icon once, then takes one of the
 * two forms. The text form joins the field lines and, when colour is wanted, the drawing, which
 * tracks the terminal's colours in a pen so that only changes are sent. Both forms are built in
 * full as one string before a single write to standard output.
 */
#include "commands/show.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "commands/list_json.h"
#include "commands/list_table.h"
#include "json.h"
#include "os.h"
#include "ps1/facts.h"
#include "text.h"

namespace quorvix::commands {

namespace {

constexpr std::string_view kFrameGap = "  ";
constexpr std::string_view kReset = "\x1b[0m";

// An empty value reads "(none)" rather than leaving the label with nothing after it; other text
// goes through `text::visible` first.
std::string value_or_none(std::string_view value) {
    return value.empty() ? "(none)" : text::visible(value);
}

// Slots are counted from zero in the chain and from one in the output: a chain of 0, 1, 4 gives
// "1, 2, 5". The order is the chain's, not sorted.
std::string slot_list(std::span<const std::uint8_t> chain) {
    std::string out;
    for (std::size_t i = 0; i < chain.size(); ++i)
        out += fmt::format("{}{}", i > 0 ? ", " : "", chain[i] + 1);
    return out;
}

// The terminal's colours as the drawing has set them; nothing is the
// terminal's own.
struct Pen {
    image::Colour fg;
    image::Colour bg;
};

// Appends the escape sequence that turns `pen` into `want` (nothing when
// they agree); a foreground that does not matter is left as it is.
void change_pen(std::string& out, Pen& pen, const image::Colour& fg, const image::Colour& bg,
                bool fg_matters) {
    // Both changes share one sequence. From an unset pen, red on blue gives "38;2;255;0;0" and
    // "48;2;0;0;255" joined by a semicolon; if only the background differs, only the second part
    // is sent.
    std::vector<std::string> params;
    if (fg_matters && fg != pen.fg) {
        // 39 and 49 give back the terminal's default foreground and background, which is what an
        // unset colour stands for. The pen must be updated along with the sequence, or later
        // comparisons would skip changes that are needed.
        params.push_back(fg ? fmt::format("38;2;{};{};{}", fg->r, fg->g, fg->b) : "39");
        pen.fg = fg;
    }
    if (bg != pen.bg) {
        params.push_back(bg ? fmt::format("48;2;{};{};{}", bg->r, bg->g, bg->b) : "49");
        pen.bg = bg;
    }
    if (!params.empty()) out += fmt::format("\x1b[{}m", fmt::join(params, ";"));
}

// The colour must be set; the caller checks for transparent pixels first. Red 255, green 0, blue
// 16 gives "#ff0010".
std::string icon_json_colour(const image::Colour& c) {
    return fmt::format("#{:02x}{:02x}{:02x}", c->r, c->g, c->b);
}

// The icon's pictures, each its rows of pixels from the top, each pixel its
// colour or null where it is transparent; an empty list for no icon.
void write_icon(json::Writer& out, const std::optional<ps1::Icon>& icon) {
    out.begin_array();
    // `icon` is tested before its frames are reached, so a save without an icon leaves the outer
    // array empty.
    for (std::size_t f = 0; icon && f < icon->frames.size(); ++f) {
        out.begin_array();
        for (std::size_t y = 0; y < ps1::kIconSide; ++y) {
            out.begin_array();
            for (std::size_t x = 0; x < ps1::kIconSide; ++x) {
                const image::Colour c = icon->pixel(f, x, y);
                if (c) {
                    out.text(icon_json_colour(c));
                } else {
                    out.null();
                }
            }
            out.end_array();
        }
        out.end_array();
    }
    out.end_array();
}

}  // namespace

void define(CLI::App& sub, Show& into) {
    add_flag(sub, "--json", into.json, "Print the save as one JSON object, with its icon's pixels");
    add_choice(sub, "--color", into.color,
               "Draw the icon in colour: auto (default: when standard output is a terminal, "
               "NO_COLOR is unset and TERM is not dumb), always or never",
               "WHEN", {"auto", "always", "never"});
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   "Card or single-save file holding the save");
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
}

std::string format_details(const ps1::SlotInfo& save, std::string_view single_save,
                           const std::optional<std::string>& comment) {
    // The order here is the order printed. The title depends on `titled` and not on emptiness, so
    // a save that has a title with no text shows a blank value instead of "(none)".
    std::vector<std::pair<std::string_view, std::string>> fields = {{
        {"Name", value_or_none(save.name)},
        {"Title", save.titled ? text::visible(save.title) : "(none)"},
        {"Region", value_or_none(save.region)},
        {"Product code", value_or_none(save.product_code())},
        {"Identifier", value_or_none(save.identifier())},
        {"Status", save.deleted ? "deleted" : "active"},
        {"Blocks", fmt::format("{}", save.blocks)},
        {"Slots", single_save.empty() ? slot_list(save.chain())
                                      : fmt::format("single save ({})", single_save)},
        {"Size", format_size(save.size)},
        {"Icon frames", fmt::format("{}", save.icon_frames)},
    }};
    if (comment) fields.emplace_back("Comment", text::visible(*comment));
    // The extra column is for the colon. "Product code" has 12 letters, so the width is 13 and,
    // with the space after it, every value starts in column 15.
    std::size_t width = 0;
    for (const auto& [label, value] : fields) width = std::max(width, label.size() + 1);
    std::string out;
    for (const auto& [label, value] : fields)
        out += fmt::format("{:<{}} {}\n", fmt::format("{}:", label), width, value);
    return out;
}

std::string draw_icon(const ps1::Icon& icon) {
    std::string out;
    // Each text row covers two pixel rows, so half the icon's height is enough.
    for (std::size_t row = 0; row < ps1::kIconSide / 2; ++row) {
        // A fresh pen for each row matches the terminal, because a row that set any colour ends
        // with a reset.
        Pen pen;
        for (std::size_t f = 0; f < icon.frames.size(); ++f) {
            if (f > 0) {
                // The background goes back to the terminal's own before the gap, or the last
                // pixel's colour would run on into it. The foreground can stay, as spaces do not
                // show it.
                change_pen(out, pen, std::nullopt, std::nullopt, false);
                out += kFrameGap;
            }
            for (std::size_t x = 0; x < ps1::kIconSide; ++x) {
                const ps1::IconCell cell = ps1::icon_cell(icon, f, x, row);
                // A space's foreground does not show.
                change_pen(out, pen, cell.fg, cell.bg, cell.fg.has_value());
                out += cell.glyph;
            }
        }
        // A row in which nothing was coloured, or whose colours are already back to default, needs
        // no reset.
        if (pen.fg || pen.bg) out += kReset;
        out += '\n';
    }
    return out;
}

// An explicit choice is settled before the terminal or the environment is looked at, so "always"
// draws colour even into a pipe or with NO_COLOR set.
bool colour_wanted(std::string_view when) {
    if (when == "always") return true;
    if (when == "never") return false;
    if (!os::stdout_is_terminal()) return false;
    const std::optional<std::string> no_color = os::get_env("NO_COLOR");
    // A NO_COLOR that is set but empty does not turn colour off.
    if (no_color && !no_color->empty()) return false;
    const std::optional<std::string> term = os::get_env("TERM");
    // An unset TERM counts as able to show colour; only the exact value "dumb" refuses it.
    return !(term && *term == "dumb");
}

Result<void> run(const Show& command) {
    auto chosen = read_chosen_save(command.card, command.target);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    // A reference into `chosen`, which therefore has to stay alive until the output is built.
    const ps1::SlotInfo& save = chosen->save;
    const bool single_save = chosen->card.save.has_value();
    // The icon is decoded from the block of the save's own slot, which `slot_index` counts from
    // zero. A single-save file takes the same path, through the card it was read into.
    const std::optional<ps1::Icon> icon = ps1::decode_icon(
        chosen->card.card().subspan(ps1::block_offset(save.slot_index), ps1::kBlockSize));

    // JSON returns before the colour choice is consulted, so --color has no effect on it.
    if (command.json) {
        std::string line;
        json::Writer out(line);
        out.begin_object();
        write_save_members(out, save, single_save, chosen->comment);
        out.key("icon");
        write_icon(out, icon);
        out.end_object();
        line += '\n';
        return write_stdout(line);
    }
    // A non-empty format title is what makes `format_details` print "single save (...)" in place
    // of slot numbers, so a save on a card must pass an empty one.
    std::string out = format_details(
        save, single_save && chosen->card.format != nullptr ? chosen->card.format->title : "",
        chosen->comment);
    if (colour_wanted(command.color)) {
        os::prepare_colour_output();
        out += icon ? draw_icon(*icon) : "icon: none\n";
    }
    return write_stdout(out);
}

}  // namespace quorvix::commands
