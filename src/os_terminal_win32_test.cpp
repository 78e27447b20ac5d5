// The full-screen terminal on the Windows console: the console modes set
// while it is open and restored when it closes, key records turned into the
// UTF-8 bytes of their characters, buffer-size records into resizes. The
// console is the process's own (AllocConsole), with records written into its
// input; where the system gives the process no console (Wine without one)
// only the refusal is tested.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os.h"

namespace quorvix::os {
namespace {

// Standard input and output set to `in` and `out` while the object lives.
class StandardHandles {
  public:
    StandardHandles(HANDLE in, HANDLE out)
        : in_(GetStdHandle(STD_INPUT_HANDLE)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, in);
        SetStdHandle(STD_OUTPUT_HANDLE, out);
    }
    StandardHandles(const StandardHandles&) = delete;
    StandardHandles& operator=(const StandardHandles&) = delete;
    ~StandardHandles() {
        SetStdHandle(STD_INPUT_HANDLE, in_);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
    }

  private:
    HANDLE in_;
    HANDLE out_;
};

TEST(Win32Screen, RefusesWithoutAConsole) {
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    {
        StandardHandles handles(nul, nul);
        const auto terminal = Terminal::open();
        ASSERT_FALSE(terminal);
        EXPECT_EQ(terminal.error().message(), "standard input and output are not both a console");
    }
    CloseHandle(nul);
}

INPUT_RECORD key(wchar_t ch, bool down = true, WORD virtual_key = 0) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    return r;
}

// The console of this process, made for the test when it has none.
struct Console {
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    Console() {
        (void)AllocConsole();
        in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() {
        if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    [[nodiscard]] bool usable() const {
        DWORD mode = 0;
        return in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
               GetConsoleMode(in, &mode) && GetConsoleMode(out, &mode);
    }
};

TEST(Win32Screen, SetsTheConsoleModesReadsKeysAndRestores) {
    Console console;
    if (!console.usable()) {
        // Run on a terminal (CTest's win32.console), Wine gives a console.
        if (std::getenv("QUORVIX_REQUIRE_CONSOLE") != nullptr) FAIL() << "no console";
        GTEST_SKIP() << "no console for this process";
    }
    StandardHandles handles(console.in, console.out);
    DWORD in_before = 0, out_before = 0;
    ASSERT_TRUE(GetConsoleMode(console.in, &in_before));
    ASSERT_TRUE(GetConsoleMode(console.out, &out_before));
    {
        auto terminal = Terminal::open();
        ASSERT_TRUE(terminal) << terminal.error().message();
        DWORD in_mode = 0, out_mode = 0;
        ASSERT_TRUE(GetConsoleMode(console.in, &in_mode));
        ASSERT_TRUE(GetConsoleMode(console.out, &out_mode));
        EXPECT_EQ(in_mode & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT), 0U);
        EXPECT_NE(in_mode & ENABLE_VIRTUAL_TERMINAL_INPUT, 0U);
        EXPECT_NE(in_mode & ENABLE_WINDOW_INPUT, 0U);
        EXPECT_NE(out_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING, 0U);

        // Keys going down as characters (a key going up is none), a
        // character outside the BMP as its surrogate pair, Ctrl-C as 0x03.
        std::vector<INPUT_RECORD> records = {
            key(L'q'),   key(L'q', false), key(0x00E9),           key(0xD83D),
            key(0xDE00), key(0x0003),      key(0, true, VK_SHIFT)};
        INPUT_RECORD size_change{};
        size_change.EventType = WINDOW_BUFFER_SIZE_EVENT;
        records.push_back(size_change);
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(console.in, records.data(),
                                       static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
        auto input = (*terminal)->read(1000);
        ASSERT_TRUE(input) << input.error().message();
        EXPECT_EQ(input->bytes, "q\xc3\xa9\xf0\x9f\x98\x80\x03");
        EXPECT_TRUE(input->resized);

        // Half of a pair waits for its other half in the next read.
        const INPUT_RECORD high = key(0xD83D);
        ASSERT_TRUE(WriteConsoleInputW(console.in, &high, 1, &written));
        input = (*terminal)->read(1000);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->bytes, "");
        const INPUT_RECORD low = key(0xDE00);
        ASSERT_TRUE(WriteConsoleInputW(console.in, &low, 1, &written));
        input = (*terminal)->read(1000);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->bytes, "\xf0\x9f\x98\x80");

        input = (*terminal)->read(20);  // nothing typed: a timeout
        ASSERT_TRUE(input);
        EXPECT_EQ(input->bytes, "");
        EXPECT_TRUE((*terminal)->write("\x1b[H\xe3\x81\x82"));
        EXPECT_FALSE(Terminal::open());  // one at a time
    }
    DWORD in_after = 0, out_after = 0;
    ASSERT_TRUE(GetConsoleMode(console.in, &in_after));
    ASSERT_TRUE(GetConsoleMode(console.out, &out_after));
    EXPECT_EQ(in_after, in_before);
    EXPECT_EQ(out_after, out_before);
}

}  // namespace
}  // namespace quorvix::os
