/*
 * Drives a DexDrive over a BytePort: commands are built behind the "IAI" prefix, and replies are
 * read by length and sorted by their code. DexDrive::open has to come first, since it powers the
 * drive, goes through INIT, handshake and STATUS, and then creates the object. After that
 * read_frame and write_frame each send one command and wait for its reply. Both keep three
 * outcomes apart: success, a fault returned as a value so that the caller can ask again, and an
 * error that is final.
 */
#include "devices/dexdrive.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quorvix::devices {

namespace {

constexpr std::array<std::uint8_t, 3> kPrefix{0x49, 0x41, 0x49};  // "IAI"
constexpr std::size_t kReplyHead = kPrefix.size() + 1;             // "IAI" and the reply code
// The ID's firmware bytes are taken until the line has been quiet this long,
// well inside the 100 ms in which the handshake must follow.
constexpr Millis kIdQuiet{20};
// What the drive may still send after the handshake is dropped after this.
constexpr Millis kHandshakeSettle{50};

Bytes command(std::uint8_t code, ByteView arguments = {}) {
    Bytes out(kPrefix.begin(), kPrefix.end());
    out.push_back(code);
    out.insert(out.end(), arguments.begin(), arguments.end());
    return out;
}

bool has_prefix(const Bytes& reply) {
    return reply.size() >= kPrefix.size() &&
           std::equal(kPrefix.begin(), kPrefix.end(), reply.begin());
}

// The reply code of a reply head, or nothing when the head is not "IAI" and a code.
std::optional<std::uint8_t> reply_code(const Bytes& head) {
    // has_prefix is content with three bytes, so the length check is what makes reading the fourth
    // one valid.
    if (head.size() < kReplyHead || !has_prefix(head)) return std::nullopt;
    return head[kPrefix.size()];
}

Error no_card(const BytePort& port) {
    return Error(fmt::format("no memory card in the DexDrive on {}", port.name()));
}

Error unexpected_reply(const BytePort& port, std::string_view to, const Bytes& reply) {
    return Error(
        fmt::format("the DexDrive on {} answered {} with {}", port.name(), to, hex_bytes(reply)));
}

// Gives plain text, not an Error, because a reply without the prefix is a fault to be retried;
// unexpected_reply is for a reply in step with the wrong code, which is final.
std::string out_of_step(std::string_view to, const Bytes& reply) {
    return fmt::format("the DexDrive answered {} with {}", to, hex_bytes(reply));
}

}  // namespace

std::uint8_t reverse_bits(std::uint8_t b) {
    std::uint8_t out = 0;
    // Bit i moves to position 7 - i: 0x03 has bits 0 and 1 set, which land on 7 and 6 and give
    // 0xC0.
    for (int i = 0; i < 8; ++i) out = static_cast<std::uint8_t>(out | (((b >> i) & 1) << (7 - i)));
    return out;
}

Bytes dexdrive_write_command(std::uint16_t frame, ByteView data) {
    const std::uint8_t msb = high_byte(frame);
    const std::uint8_t lsb = low_byte(frame);
    Bytes arguments{msb, lsb, reverse_bits(msb), reverse_bits(lsb)};
    arguments.insert(arguments.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    // The sum is taken before command() adds "IAI" and the code, so neither is part of it. For
    // frame 0x0103 the four address bytes give 0x01 ^ 0x03 ^ 0x80 ^ 0xC0 = 0x42, and the data
    // bytes are then folded in.
    for (std::uint8_t b : arguments) sum ^= b;
    arguments.push_back(sum);
    return command(kDexWrite, arguments);
}

Result<std::unique_ptr<DexDrive>> DexDrive::open(BytePort& port, Millis power_step, Millis timeout,
                                                 Millis answer_timeout) {
    if (auto set = port.set_line(os::SerialLine::Dtr, true); !set)
        return std::unexpected(std::move(set.error()));
    // A power_step of zero skips the RTS cycle and leaves that line as it was, for a drive that
    // DTR alone powers.
    if (power_step.count() > 0) {
        if (auto set = port.set_line(os::SerialLine::Rts, false); !set)
            return std::unexpected(std::move(set.error()));
        port.sleep(power_step);
        if (auto set = port.set_line(os::SerialLine::Rts, true); !set)
            return std::unexpected(std::move(set.error()));
        port.sleep(power_step);
    }
    // Anything that arrived during power-up would otherwise be read as the start of the ID.
    port.discard_input();

    const Bytes filler(kDexInitFiller, 0);
    if (auto sent = port.write(command(kDexInit, filler)); !sent)
        return std::unexpected(std::move(sent.error()));
    constexpr std::size_t kIdHead = kReplyHead + 3;  // "IAI" 40 "PSX"
    auto id = read_exactly(port, kIdHead, timeout);
    if (!id) return std::unexpected(std::move(id.error()));
    // A short or foreign answer is not an error but a null pointer in a successful result, so
    // callers must test the pointer as well as the result. An empty reply_code also compares
    // unequal to kDexId.
    if (id->size() < kIdHead || reply_code(*id) != kDexId ||
        !std::equal(id->begin() + kReplyHead, id->end(), "PSX")) {
        return std::unique_ptr<DexDrive>();
    }
    // The firmware bytes: whatever follows until the line is quiet.
    std::array<std::uint8_t, 32> firmware{};
    // The number of firmware bytes is not known, so reading goes on until a read brings nothing
    // within kIdQuiet. Waiting the full timeout here could miss the handshake's deadline.
    for (;;) {
        auto n = port.read_some(firmware, kIdQuiet);
        if (!n) return std::unexpected(std::move(n.error()));
        if (*n == 0) break;
    }
    if (auto sent = port.write(command(kDexHandshake)); !sent)
        return std::unexpected(std::move(sent.error()));
    // A leftover byte here would shift the STATUS reply and make its code unreadable.
    drain(port, kHandshakeSettle);

    if (auto sent = port.write(command(kDexStatus)); !sent)
        return std::unexpected(std::move(sent.error()));
    auto status = read_exactly(port, kReplyHead, answer_timeout);
    if (!status) return std::unexpected(std::move(status.error()));
    if (status->size() < kReplyHead) {
        return std::unexpected(no_answer(port, answer_timeout, "the DexDrive's card status",
                                         status->size(), kReplyHead));
    }
    if (reply_code(*status) == kDexNoCard) return std::unexpected(no_card(port));
    if (reply_code(*status) != kDexCard)
        return std::unexpected(unexpected_reply(port, "STATUS", *status));
    return std::unique_ptr<DexDrive>(new DexDrive(port, answer_timeout));
}

Result<FrameRead> DexDrive::read_frame(std::uint16_t frame) {
    // Low byte first, the opposite of WRITE: frame 0x0203 goes out as 03 02.
    const std::array<std::uint8_t, 2> arguments{low_byte(frame), high_byte(frame)};
    if (auto sent = port_.write(command(kDexRead, arguments)); !sent)
        return std::unexpected(std::move(sent.error()));
    constexpr std::size_t kAnswer = kReplyHead + kFrameSize + 1;
    const std::string expected = fmt::format("frame {} from the DexDrive", frame);
    // The head is read on its own because a "no card" reply ends after these 4 bytes; asking for
    // all 133 at once would wait out the timeout.
    auto head = read_exactly(port_, kReplyHead, timeout_);
    if (!head) return std::unexpected(std::move(head.error()));
    if (head->size() < kReplyHead)
        return std::unexpected(no_answer(port_, timeout_, expected, head->size(), kAnswer));
    const std::string to = fmt::format("READ of frame {}", frame);
    // This has to come before the code is compared: reply_code gives nothing for a bad prefix,
    // which would fall through to the final error below instead of a retry.
    if (!has_prefix(*head)) return FrameRead{std::nullopt, out_of_step(to, *head)};
    if (reply_code(*head) == kDexNoCard) return std::unexpected(no_card(port_));
    if (reply_code(*head) != kDexData) return std::unexpected(unexpected_reply(port_, to, *head));
    auto body = read_exactly(port_, kFrameSize + 1, timeout_);
    if (!body) return std::unexpected(std::move(body.error()));
    if (body->size() < kFrameSize + 1) {
        // The head's 4 bytes are counted in, so the message compares what came with the whole
        // answer of 133.
        return std::unexpected(
            no_answer(port_, timeout_, expected, kReplyHead + body->size(), kAnswer));
    }
    const std::uint8_t sent_sum = body->back();
    // Once the checksum is taken off, the body is exactly the 128 data bytes. The frame number
    // goes into the sum too, so a reply belonging to another frame usually fails here.
    body->pop_back();
    const std::uint8_t sum = frame_checksum(frame, *body);
    if (sent_sum != sum) {
        return FrameRead{std::nullopt,
                         fmt::format("the checksum does not match (the DexDrive sent 0x{:02X}, "
                                     "the frame gives 0x{:02X})",
                                     sent_sum, sum)};
    }
    return FrameRead{std::move(*body), {}};
}

Result<std::string> DexDrive::write_frame(std::uint16_t frame, ByteView data) {
    if (auto sent = port_.write(dexdrive_write_command(frame, data)); !sent)
        return std::unexpected(std::move(sent.error()));
    auto reply = read_exactly(port_, kReplyHead, timeout_);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->size() < kReplyHead) {
        return std::unexpected(no_answer(
            port_, timeout_, fmt::format("the DexDrive's answer to writing frame {}", frame),
            reply->size(), kReplyHead));
    }
    const std::string to = fmt::format("WRITE of frame {}", frame);
    if (!has_prefix(*reply)) return out_of_step(to, *reply);
    // The length and prefix have been checked by now, so the code is present and the 0 is not
    // used.
    switch (reply_code(*reply).value_or(0)) {
        case kDexWritten:
        // An unchanged frame counts as written, which is what a repeated write can get when the
        // first one did take effect.
        case kDexSame:
            return std::string();
        case kDexNoCard:
            return std::unexpected(no_card(port_));
        case kDexError:
            // A non-empty string in a successful result is a fault, so this write may be tried
            // again, unlike the missing card above.
            return std::string("the DexDrive answered 0x21 (error)");
        default:
            return std::unexpected(unexpected_reply(port_, to, *reply));
    }
}

}  // namespace quorvix::devices
