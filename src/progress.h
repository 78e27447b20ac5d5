#pragma once

// The progress line of a long transfer, on standard error and only when that
// is a terminal: redrawn in place (a carriage return, the line, spaces over
// what the last one left) at most ten times a second, and removed when the
// transfer ends, so that the lines after it start on a clean line.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvix {

// "Reading frames: 512 of 1024, 85.3 frames/s, 6 s left"; with no time
// passed yet the rate and the time left are not known: "Reading frames: 0 of 1024".
[[nodiscard]] std::string progress_text(std::string_view action, std::size_t done,
                                        std::size_t total, std::chrono::duration<double> elapsed);

class ProgressLine {
  public:
    ProgressLine(std::string action, std::size_t total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    void update(std::size_t done);
    // Removes the line; later updates draw it again.
    void clear();

  private:
    void draw(const std::string& text);

    bool shown_ = false;  // standard error is a terminal
    std::string action_;
    std::size_t total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    std::size_t width_ = 0;  // of the line on screen, 0 when none is
};

}  // namespace quorvix
