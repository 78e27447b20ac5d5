// The full-screen terminal over a pseudo-terminal: raw mode and the
// alternate screen while it is open, everything restored when it closes and
// when SIGTERM ends the program, resizes reported by read(). Each case runs
// the terminal in a child process whose controlling terminal is the
// pseudo-terminal, as a program started in a terminal window has.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "os.h"

namespace quorvix::os {
namespace {

// kEnter switches to the alternate screen and then hides the cursor; kLeave resets the text
// attributes, shows the cursor and switches back. The tests compare these bytes exactly, so a
// change of order in the terminal's output has to be made here too.
constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeave = "\x1b[m\x1b[?25h\x1b[?1049l";

// A child process on a pseudo-terminal of 80x24 in its usual (cooked) mode.
class OnTerminal {
  public:
    // Runs `child` in a forked process. The child calls setsid first, because only a session
    // leader can take a controlling terminal, and then puts the slave end on its standard input
    // and output. The parent keeps its own slave descriptor, which lets it read the settings even
    // after the child has ended.
    explicit OnTerminal(const std::function<void()>& child) {
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 24;
        EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        // Taken before the fork, so the child cannot have changed the settings yet.
        EXPECT_EQ(::tcgetattr(slave_, &cooked_), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(master_);
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(slave_, STDOUT_FILENO);
            child();
            // Ends the child here, without the exit handlers and buffered output it inherited;
            // returning would run the rest of the test a second time. Objects local to `child` are
            // already destroyed by now.
            std::_Exit(0);
        }
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;
    ~OnTerminal() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(slave_);
    }

    // What the child wrote, read until `marker` has come (or 10 s passed).
    std::string read_until(std::string_view marker) {
        // Each round waits up to 100 ms, and 100 rounds make the 10 s. Output is kept from call to
        // call, so a marker that came earlier is found without reading, and the result holds
        // everything since the start.
        for (int waited = 0; output_.find(marker) == std::string::npos && waited < 100; ++waited) {
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, 100) <= 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) break;
            output_.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return output_;
    }

    void type(std::string_view bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The child's end: its exit status, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The child has been reaped, so the destructor must not signal or wait for this number
        // again.
        pid_ = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }

    [[nodiscard]] termios settings() const {
        termios now{};
        EXPECT_EQ(::tcgetattr(slave_, &now), 0);
        return now;
    }
    [[nodiscard]] bool is_cooked() const {
        const termios now = settings();
        // Compares the four flag words only; control characters and speeds are not looked at.
        return now.c_iflag == cooked_.c_iflag && now.c_oflag == cooked_.c_oflag &&
               now.c_lflag == cooked_.c_lflag && now.c_cflag == cooked_.c_cflag;
    }
    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] int master() const { return master_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    termios cooked_{};
    pid_t pid_ = -1;
    std::string output_;
};

// A failed expectation in the child would not reach the parent's test results, so the child
// reports by exit status: 2 when opening fails, 3 for a write, 4 for a read and 5 for input that
// should not have come.
void say(Terminal& terminal, std::string_view text) {
    if (!terminal.write(text)) std::_Exit(3);
}

TEST(Terminal, IsRawWhileOpenAndRestoredWhenClosed) {
    OnTerminal run([] {
        {
            // The block around this destroys the terminal before "<closed>" is written, which is
            // why kLeave must come directly before that text.
            auto terminal = Terminal::open();
            if (!terminal) std::_Exit(2);
            const auto [cols, rows] = (*terminal)->size();
            say(**terminal, "<size " + std::to_string(cols) + "x" + std::to_string(rows) + ">");
            std::string typed;
            // The three bytes may come in several reads. An empty result here means that 5 s
            // passed without input.
            while (typed.size() < 3) {
                auto input = (*terminal)->read(5000);
                if (!input || input->bytes.empty()) std::_Exit(4);
                typed += input->bytes;
            }
            say(**terminal, "<typed " + typed + ">");
            auto nothing = (*terminal)->read(10);
            if (!nothing || !nothing->bytes.empty() || nothing->resized) std::_Exit(5);
        }
        const std::string_view done = "<closed>";
        (void)!::write(STDOUT_FILENO, done.data(), done.size());
    });
    const std::string opened = run.read_until("<size 80x24>");
    EXPECT_TRUE(opened.starts_with(kEnter)) << opened;
    // The child is now waiting for typed bytes, so its terminal is still open while the settings
    // are read.
    const termios raw = run.settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0U);
    EXPECT_EQ(raw.c_oflag & OPOST, 0U);
    // Ctrl-C arrives as a byte, and CR as CR.
    run.type("\x03\rq");
    const std::string closed = run.read_until("<closed>");
    EXPECT_NE(closed.find("<typed \x03\rq>"), std::string::npos) << closed;
    EXPECT_NE(closed.find(std::string(kLeave) + "<closed>"), std::string::npos) << closed;
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(run.is_cooked());
}

TEST(Terminal, SigtermRestoresTheTerminalThenEndsTheProgram) {
    OnTerminal run([] {
        auto terminal = Terminal::open();
        if (!terminal) std::_Exit(2);
        say(**terminal, "<open>");
        // The loop has no way out, so only a signal ends this child and no destructor gets to
        // restore the terminal.
        for (;;) (void)(*terminal)->read(-1);
    });
    run.read_until("<open>");
    EXPECT_FALSE(run.is_cooked());
    ::kill(run.pid(), SIGTERM);
    // SIGTERM is 15, so 143 is expected; a child that restored the terminal and then exited with 0
    // would fail here.
    EXPECT_EQ(run.wait(), 128 + SIGTERM);
    EXPECT_TRUE(run.is_cooked());
    // Output written before the child ended can still be read, and nothing may follow the leaving
    // sequence.
    EXPECT_TRUE(run.read_until(kLeave).ends_with(kLeave));
}

TEST(Terminal, ReadReportsAResize) {
    OnTerminal run([] {
        auto terminal = Terminal::open();
        if (!terminal) std::_Exit(2);
        say(**terminal, "<open>");
        auto input = (*terminal)->read(5000);
        if (!input) std::_Exit(4);
        const auto [cols, rows] = (*terminal)->size();
        say(**terminal, std::string(input->resized ? "<resized " : "<same ") +
                            std::to_string(cols) + "x" + std::to_string(rows) + ">");
    });
    // The size may change only once the terminal is open; a child that started at 100x30 would
    // have no resize to report.
    run.read_until("<open>");
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    ASSERT_EQ(::ioctl(run.master(), TIOCSWINSZ, &ws), 0);  // the kernel sends SIGWINCH
    // The marker fits both the "<resized" and the "<same" answer, so a missing resize flag fails
    // at once instead of after 10 s.
    EXPECT_NE(run.read_until("x30>").find("<resized 100x30>"), std::string::npos);
    EXPECT_EQ(run.wait(), 0);
}

TEST(Terminal, RefusesWhenStandardInputIsNoTerminal) {
    // This case runs in the test process itself, on whatever standard input and output it was
    // started with, so on a real terminal the refusal could not be expected.
    if (stdio_is_terminal()) GTEST_SKIP() << "the tests run on a terminal";
    const auto terminal = Terminal::open();
    ASSERT_FALSE(terminal);
    EXPECT_EQ(terminal.error().message(), "standard input and output are not both a terminal");
}

}  // namespace
}  // namespace quorvix::os
