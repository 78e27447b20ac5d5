// What one key press costs `browse`: the bytes written to the terminal for
// moving the selection, and the time from the key's arrival to the end of
// the redrawn screen's write. The program's own loop runs on a terminal of
// this file's (80x24 by default) that types arrow keys, down the card and
// back up, then q.
//
//   quorvix-browse-bench [--keys N] [--size COLSxROWS] [--depth none|256|24] CARD [CARD2]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/browse.h"
#include "os.h"

namespace {

using Clock = std::chrono::steady_clock;

// Plays both the screen and the keyboard for the browse loop: read() supplies the next key and
// notes the moment, and the write() that follows turns the redraw into one sample of size and
// time. run() reads the samples from bytes_ and times_ once the loop has ended.
class TypingTerminal : public quorvix::os::Terminal {
  public:
    // At least two saves are assumed, since read() divides by 2 * (saves_ - 1), which would be
    // zero for one save.
    TypingTerminal(int cols, int rows, int keys, int saves)
        : cols_(cols), rows_(rows), keys_(keys), saves_(std::max(saves, 2)) {}

    [[nodiscard]] std::pair<int, int> size() const override { return {cols_, rows_}; }

    quorvix::Result<void> write(std::string_view bytes) override {
        // The clock is read before anything else, so storing the sample and dumping the bytes
        // don't count towards the time.
        const Clock::time_point now = Clock::now();
        // typed_ is 0 while the first screen is drawn and keys_ + 1 once q has been handed out, so
        // neither the opening draw nor anything written on quitting is counted.
        if (typed_ > 0 && typed_ <= keys_) {
            bytes_.push_back(bytes.size());
            if (typed_ == 1 && std::getenv("BROWSE_BENCH_DUMP") != nullptr) {
                std::fwrite(bytes.data(), 1, bytes.size(), stderr);
            }
            times_.push_back(std::chrono::duration<double, std::micro>(now - key_at_).count());
        }
        return {};
    }

    // A key is ready at once, so the timeout has no role.
    quorvix::Result<Input> read(int /*timeout_ms*/) override {
        Input input;
        if (typed_ >= keys_) {
            input.bytes = "q";
        } else {
            // Down the card's saves, then back up, again and again.
            const int leg = typed_ % (2 * (saves_ - 1));
            // With 15 saves a round is 28 keys: legs 0 to 13 move down and legs 14 to 27 move up,
            // which ends on the save it began with.
            input.bytes = leg < saves_ - 1 ? "\x1b[B" : "\x1b[A";
        }
        ++typed_;
        // Taken last, so that building the key isn't part of the measured time.
        key_at_ = Clock::now();
        return input;
    }

    std::vector<std::size_t> bytes_;
    std::vector<double> times_;

  private:
    int cols_, rows_, keys_, saves_;
    int typed_ = 0;
    Clock::time_point key_at_;
};

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values, and an empty list gives T{}.
template <class T>
T median(std::vector<T> values) {
    std::ranges::sort(values);
    return values.empty() ? T{} : values[values.size() / 2];
}

int run(int argc, char** argv) {
    int keys = 1000;
    int cols = 80;
    int rows = 24;
    int saves = 15;
    quorvix::tui::ColourDepth depth = quorvix::tui::ColourDepth::TrueColour;
    quorvix::commands::Browse command;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--keys" && i + 1 < argc) {
            keys = std::atoi(argv[++i]);
        } else if (arg == "--saves" && i + 1 < argc) {
            saves = std::atoi(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &cols, &rows) != 2) return 2;
        } else if (arg == "--depth" && i + 1 < argc) {
            const std::string_view d = argv[++i];
            // Any value other than none and 256 selects 24-bit colour.
            depth = d == "none"  ? quorvix::tui::ColourDepth::None
                    : d == "256" ? quorvix::tui::ColourDepth::Palette256
                                 : quorvix::tui::ColourDepth::TrueColour;
        } else if (!command.card_given) {
            command.card = std::string(arg);
            command.card_given = true;
        } else {
            command.card2 = std::string(arg);
            command.card2_given = true;
        }
    }
    // Exit status 2 means wrong usage, while 1 means the browse loop itself failed.
    if (!command.card_given) {
        std::fputs(
            "usage: quorvix-browse-bench [--keys N] [--saves N] [--size COLSxROWS] "
            "[--depth none|256|24] CARD [CARD2]\n",
            stderr);
        return 2;
    }
    TypingTerminal terminal(cols, rows, keys, saves);
    if (auto ran = quorvix::commands::browse_on(terminal, command, depth); !ran) {
        fmt::print(stderr, "Error: {}\n", ran.error().report());
        return 1;
    }
    const std::size_t most = *std::ranges::max_element(terminal.bytes_);
    double total = 0;
    for (const std::size_t b : terminal.bytes_) total += static_cast<double>(b);
    fmt::print(
        "keys {}  bytes per key: median {} mean {:.1f} max {}  key to screen: median {:.1f} "
        "us, max {:.1f} us\n",
        terminal.bytes_.size(), median(terminal.bytes_),
        total / static_cast<double>(terminal.bytes_.size()), most, median(terminal.times_),
        *std::ranges::max_element(terminal.times_));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvix-browse-bench: %s\n", e.what());
        return 1;
    }
}
