#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "prompt.h"

namespace quorvix {
namespace {

const ConfirmMessages kMessages{"save 'A' already exists on target card", "import", "card.srm"};
constexpr char kQuestion[] = "Overwrite card.srm? (y/n) ";
constexpr char kCancelled[] = "import cancelled; 'card.srm' unchanged";

// Standard input taken from `fd` while the object lives.
class StdinFrom {
  public:
    explicit StdinFrom(int fd) : saved_(::dup(STDIN_FILENO)) {
        EXPECT_GE(::dup2(fd, STDIN_FILENO), 0);
        ::close(fd);
        std::clearerr(stdin);
    }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        std::clearerr(stdin);
    }
    StdinFrom(const StdinFrom&) = delete;
    StdinFrom& operator=(const StdinFrom&) = delete;

  private:
    int saved_;
};

// A pseudo-terminal on standard input on which `typed` waits to be read.
class TypedOnTerminal {
  public:
    explicit TypedOnTerminal(const std::string& typed) {
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
        stdin_.emplace(slave);
        EXPECT_EQ(::write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    ~TypedOnTerminal() {
        stdin_.reset();
        ::close(master_);
    }
    TypedOnTerminal(const TypedOnTerminal&) = delete;
    TypedOnTerminal& operator=(const TypedOnTerminal&) = delete;

  private:
    int master_ = -1;
    std::optional<StdinFrom> stdin_;
};

// confirm's outcome: nothing for a yes, otherwise the error's report. What
// it showed on standard error goes to `shown`.
std::optional<std::string> confirm_showing(std::string& shown) {
    ::testing::internal::CaptureStderr();
    Result<void> result = confirm(kQuestion, kMessages);
    shown = ::testing::internal::GetCapturedStderr();
    if (result) return std::nullopt;
    return result.error().report();
}

TEST(Confirm, GoesAheadOnlyOnYes) {
    struct Case {
        const char* typed;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"y\n", std::nullopt},
        {" YES \n", std::nullopt},
        {"n\n", kCancelled},
        {"\n", kCancelled},
        {"yes please\n", kCancelled},
        {"\x04", kCancelled},  // the terminal's end of input
        // A failed read is passed up as it is, not taken for a no.
        {"y\xff\n", "reading answer\n\nCaused by:\n    stream did not contain valid UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypedOnTerminal terminal(c.typed);
        std::string shown;
        EXPECT_EQ(confirm_showing(shown), c.error);
        EXPECT_EQ(shown, kQuestion);
    }
}

TEST(Confirm, RefusesWithoutATerminalBeforeAsking) {
    StdinFrom null(::open("/dev/null", O_RDONLY));
    std::string shown;
    EXPECT_EQ(confirm_showing(shown), kMessages.no_terminal);
    EXPECT_EQ(shown, "");
}

}  // namespace
}  // namespace quorvix
