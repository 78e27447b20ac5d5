// quorvix-screen-bench: the bytes a full-screen program writes to move its
// selection bar one line down on an 80x24 screen (the frame before and after
// differ in two lines' styles, nothing else), for a bar across one of two
// side-by-side panes and for one across the whole width, in each colour
// depth; and the time of one such diff, the median of several batches.
//
//   quorvix-screen-bench [BATCHES]   default 15 batches of 2000 diffs each

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tui/screen.h"

namespace {

using namespace quorvix::tui;

constexpr int kCols = 80, kRows = 24;
constexpr int kPerBatch = 2000;

Style coloured(Colour fg, Colour bg, bool bold = false) {
    Style s;
    s.fg = fg;
    s.bg = bg;
    s.bold = bold;
    return s;
}

// A screen like the card manager's: a title line per pane, fifteen slot
// lines of two panes 40 columns wide, details, the key line; the bar over
// line `selected` of the left pane, `bar_width` columns wide.
Frame screen(int selected, int bar_width, const Style& bar) {
    Frame f(kCols, kRows);
    const Style title = coloured(rgb(255, 255, 255), rgb(40, 60, 120), true);
    f.fill(0, 0, kCols, 1, U' ', title);
    f.put(1, 0, "one.mcr  raw card", title);
    f.put(41, 0, "two.gme  DexDrive", title);
    for (int slot = 0; slot < 15; ++slot) {
        const int y = 1 + slot;
        const std::string left = fmt::format("{:>2}  BESLES-{:05}  SAVE TITLE {:<2}  1  ok",
                                             slot + 1, 1000 + slot, slot + 1);
        const std::string right = fmt::format("{:>2}  BASLUS-{:05}  ANOTHER ONE {:<2} 1  ok",
                                              slot + 1, 2000 + slot, slot + 1);
        const bool on_bar = slot == selected;
        if (on_bar) f.fill(0, y, bar_width, 1, U' ', bar);
        f.put(1, y, left, on_bar ? bar : Style{});
        f.put(41, y, right, on_bar && bar_width > 40 ? bar : Style{});
    }
    f.put(1, 17, "Name: BESLES-01000SAVE  Blocks: 1  Region: Europe");
    f.put(1, 18, "Title: SAVE TITLE 1");
    f.put(0, 23, "arrows move  Tab pane  c copy  m move  d delete  r rename  ? help  q quit",
          coloured(rgb(200, 200, 200), {}));
    return f;
}

struct Depth {
    std::string_view name;
    ColourDepth depth;
};

int run(int batches) {
    const Style reverse = [] {
        Style s;
        s.reverse = true;
        return s;
    }();
    const Style blue = coloured(rgb(255, 255, 255), rgb(30, 90, 200), true);
    const std::vector<Depth> depths = {{"24-bit", ColourDepth::TrueColour},
                                       {"256-colour", ColourDepth::Palette256},
                                       {"no colour", ColourDepth::None}};
    std::printf("bytes written to move the selection bar one line down on 80x24:\n");
    std::printf("%-28s %8s %10s %9s\n", "bar", "24-bit", "256-colour", "no colour");
    struct Bar {
        std::string_view name;
        int width;
        Style style;
    };
    for (const Bar& bar :
         {Bar{"pane (40 columns), reverse", 40, reverse},
          Bar{"pane (40 columns), coloured", 40, blue}, Bar{"full width, reverse", 80, reverse},
          Bar{"full width, coloured", 80, blue}}) {
        const Frame before = screen(4, bar.width, bar.style);
        const Frame after = screen(5, bar.width, bar.style);
        std::printf("%-28s", std::string(bar.name).c_str());
        for (const Depth& d : depths) {
            std::printf(" %*zu",
                        d.name == "24-bit"       ? 8
                        : d.name == "256-colour" ? 10
                                                 : 9,
                        diff(before, after, d.depth).size());
        }
        std::printf("\n");
    }
    const Frame empty;
    const Frame full = screen(4, 40, blue);
    std::printf("a full redraw of that screen: %zu bytes (24-bit)\n",
                diff(empty, full, ColourDepth::TrueColour).size());

    // The time of one diff of the pane bar's move, 24-bit.
    const Frame before = screen(4, 40, blue);
    const Frame after = screen(5, 40, blue);
    std::vector<double> per_diff;
    std::size_t sink = 0;
    for (int b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerBatch; ++i)
            sink += diff(before, after, ColourDepth::TrueColour).size();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        per_diff.push_back(took.count() / kPerBatch);
    }
    std::nth_element(per_diff.begin(), per_diff.begin() + batches / 2, per_diff.end());
    std::printf("one diff of 80x24 frames: %.1f us (median of %d batches of %d; %zu)\n",
                per_diff[static_cast<std::size_t>(batches / 2)], batches, kPerBatch, sink % 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int batches = 15;
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (std::from_chars(arg.data(), arg.data() + arg.size(), batches).ec != std::errc() ||
            batches < 1) {
            std::fprintf(stderr, "usage: quorvix-screen-bench [BATCHES]\n");
            return 2;
        }
    }
    try {
        return run(batches);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvix-screen-bench: %s\n", e.what());
        return 1;
    }
}
