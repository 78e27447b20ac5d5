/*
 * Keeps one status line up to date on a terminal. The constructor draws it at zero, and updates
 * turn the count and the time since construction into text that is written over the previous line.
 * The remembered width links drawing and clearing, since both must know how much old text to
 * cover. Off a terminal nothing is written.
 */
#include "progress.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>

#include "os.h"

namespace quorvix {

namespace {

constexpr std::chrono::milliseconds kRedrawInterval{100};

std::string duration_text(double seconds) {
    // Rounded up before the split into minutes, so 59.2 becomes 60 and reads "1 min 0 s", not "60
    // s".
    const auto whole = static_cast<long long>(std::ceil(seconds));
    if (whole < 60) return fmt::format("{} s", whole);
    return fmt::format("{} min {} s", whole / 60, whole % 60);
}

}  // namespace

std::string progress_text(std::string_view action, std::size_t done, std::size_t total,
                          std::chrono::duration<double> elapsed) {
    std::string out = fmt::format("{}: {} of {}", action, done, total);
    const double seconds = elapsed.count();
    // Also keeps the rate above zero, which the division for the time left relies on.
    if (done == 0 || seconds <= 0) return out;
    const double rate = static_cast<double>(done) / seconds;
    out += fmt::format(", {:.1f} frames/s", rate);
    if (done < total) {
        out += fmt::format(", {} left", duration_text(static_cast<double>(total - done) / rate));
    }
    return out;
}

ProgressLine::ProgressLine(std::string action, std::size_t total)
    : shown_(os::stderr_is_terminal()),
      action_(std::move(action)),
      total_(total),
      start_(os::monotonic_now()) {
    if (shown_) {
        last_draw_ = start_;
        draw(progress_text(action_, 0, total_, {}));
    }
}

void ProgressLine::update(std::size_t done) {
    if (!shown_) return;
    const auto now = os::monotonic_now();
    // A finished count, or a line not on screen, is drawn however recent the last redraw was.
    if (done < total_ && width_ != 0 && now - last_draw_ < kRedrawInterval) return;
    last_draw_ = now;
    draw(progress_text(action_, done, total_, now - start_));
}

void ProgressLine::draw(const std::string& text) {
    std::string line = "\r" + text;
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    width_ = text.size();
    (void)std::fputs(line.c_str(), stderr);
    (void)std::fflush(stderr);
}

void ProgressLine::clear() {
    if (!shown_ || width_ == 0) return;
    const std::string line = "\r" + std::string(width_, ' ') + "\r";
    width_ = 0;
    (void)std::fputs(line.c_str(), stderr);
    (void)std::fflush(stderr);
}

}  // namespace quorvix
