// The serial port calls over a pseudo-terminal, the stand-in for a USB
// adapter: raw 8N1 settings, speeds, reads with timeouts and the hang-up of
// an unplugged device.

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "os.h"

namespace quorvix::os {
namespace {

using std::chrono::milliseconds;

// Holds both ends of a pseudo-terminal. A test plays the device at `master`, while open_serial
// opens the other end again through `path`; `slave` stays open so that the settings can be looked
// at from outside the port. The destructor closes each end that is not -1, so a test that closes
// one itself must set it to -1.
struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty() {
        std::array<char, 128> name{};
        EXPECT_EQ(::openpty(&master, &slave, name.data(), nullptr, nullptr), 0);
        path = name.data();
    }
    // A copy would close the same two descriptors a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

TEST(SerialPort, OpensRawAndTakesTheSpeed) {
    Pty pty;
    auto port = open_serial(pty.path);
    ASSERT_TRUE(port.has_value()) << port.error().text();
    ASSERT_TRUE(set_serial_speed(*port, 38400).has_value());
    struct termios tio{};
    // Settings belong to the terminal, not to one descriptor, so `slave` shows what was set
    // through `port`.
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B38400);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);

    // termios has no B constant for 12345, and such a speed must be refused.
    auto odd = set_serial_speed(*port, 12345);
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().errnum, EINVAL);
}

TEST(SerialPort, ReadsWhatCameAndTimesOutOnNothing) {
    Pty pty;
    auto port = open_serial(pty.path);
    ASSERT_TRUE(port.has_value());
    std::array<std::uint8_t, 8> buffer{};
    // Nothing has been written yet, so the wait runs out: a timeout is a success with 0 bytes.
    auto nothing = read_serial(*port, buffer, milliseconds{20});
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(*nothing, 0u);

    // Bytes the device sends, including the ones a cooked line would eat.
    const std::array<std::uint8_t, 4> sent{0x0D, 0x03, 0x11, 0xFF};
    // With cooked settings 0x0D would arrive as 0x0A, 0x03 would raise SIGINT and 0x11 would be
    // taken as flow control.
    ASSERT_EQ(::write(pty.master, sent.data(), sent.size()), 4);
    auto got = read_serial(*port, buffer, milliseconds{1000});
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(*got, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 4),
              std::vector<std::uint8_t>(sent.begin(), sent.end()));

    // The last byte checks output processing: a cooked line would send 0x0A as 0x0D 0x0A, and the
    // third byte read would be 0x0D.
    const std::array<std::uint8_t, 3> command{0xA2, 0x00, 0x0A};
    ASSERT_TRUE(write_serial(*port, command).has_value());
    std::array<std::uint8_t, 3> echoed{};
    ASSERT_EQ(::read(pty.master, echoed.data(), echoed.size()), 3);
    EXPECT_EQ(echoed, command);
}

TEST(SerialPort, AHangUpIsAnErrorNotATimeout) {
    Pty pty;
    auto port = open_serial(pty.path);
    ASSERT_TRUE(port.has_value());
    ::close(pty.master);
    // Keeps the destructor from closing a number that may have been given out again.
    pty.master = -1;
    std::array<std::uint8_t, 8> buffer{};
    auto got = read_serial(*port, buffer, milliseconds{1000});
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().errnum, EIO);
}

TEST(SerialPort, AMissingPortIsNotFound) {
    auto port = open_serial("/dev/quorvix-no-such-port");
    ASSERT_FALSE(port.has_value());
    EXPECT_EQ(port.error().errnum, ENOENT);
}

}  // namespace
}  // namespace quorvix::os
