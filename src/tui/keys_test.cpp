/*
 * Runs the key decoder through its public calls alone. Most of the checking is a table of byte
 * strings with the keys they must give: a helper cuts each string into pieces, drains the decoder
 * after each piece and flushes it once at the end, so the same answer is required wherever the
 * cuts fall. The tests after it drive a decoder by hand, since the table sees just the final list
 * of keys and not the moment a key appears or what a flush leaves behind.
 */
#include "tui/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvix::tui {
namespace {

using namespace std::string_view_literals;

// Leaves ch at 0, as the decoder does for keys other than Char; Key's equality compares both
// fields.
Key k(KeyKind kind) { return Key{kind}; }
Key ch(char32_t c) { return Key{KeyKind::Char, c}; }

// Every key the decoder gives for `bytes` fed in pieces of `piece` bytes
// (0: all at once), then flushed.
std::vector<Key> decode(std::string_view bytes, std::size_t piece = 0) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    // One more than the size puts all the bytes in a single pass: 3 bytes give a piece of 4, and
    // the loop ends after it.
    if (piece == 0) piece = bytes.size() + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter, as substr stops at the end: 4 bytes in pieces of 3 arrive
        // as 3 and 1. Flushing must stay outside this loop, or a sequence cut after its ESC would
        // come out as Escape and plain characters.
        decoder.feed(bytes.substr(at, piece));
        while (auto key = decoder.next()) keys.push_back(*key);
    }
    while (auto key = decoder.flush()) keys.push_back(*key);
    return keys;
}

struct Case {
    std::string_view name;
    // Bytes holding a NUL need the sv suffix, because a view made from a plain literal ends at the
    // first NUL. A literal is split where a hex digit follows a \x escape, which would otherwise
    // absorb it.
    std::string_view bytes;
    std::vector<Key> keys;
};

const std::vector<Case>& cases() {
    // The overlong CSI row takes two routes to the same result: fed at once it is parsed whole and
    // matches no key, while in small pieces it passes the 32 bytes kept waiting and is dropped up
    // to its "~".
    static const std::vector<Case> kCases = {
        {"csi arrows",
         "\x1b[A\x1b[B\x1b[C\x1b[D",
         {k(KeyKind::Up), k(KeyKind::Down), k(KeyKind::Right), k(KeyKind::Left)}},
        {"ss3 arrows",
         "\x1bOA\x1bOB\x1bOC\x1bOD",
         {k(KeyKind::Up), k(KeyKind::Down), k(KeyKind::Right), k(KeyKind::Left)}},
        {"arrows with modifiers", "\x1b[1;5A\x1b[1;2D", {k(KeyKind::Up), k(KeyKind::Left)}},
        {"home and end, csi and ss3",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {k(KeyKind::Home), k(KeyKind::End), k(KeyKind::Home), k(KeyKind::End)}},
        {"home and end, vt forms",
         "\x1b[1~\x1b[7~\x1b[4~\x1b[8~",
         {k(KeyKind::Home), k(KeyKind::Home), k(KeyKind::End), k(KeyKind::End)}},
        {"page up and down, delete",
         "\x1b[5~\x1b[6~\x1b[3~\x1b[3;5~",
         {k(KeyKind::PageUp), k(KeyKind::PageDown), k(KeyKind::Delete), k(KeyKind::Delete)}},
        {"tab and back tab", "\t\x1b[Z", {k(KeyKind::Tab), k(KeyKind::BackTab)}},
        {"enter as LF, CR, CR LF, keypad",
         "\n\r\r\n\x1bOM",
         {k(KeyKind::Enter), k(KeyKind::Enter), k(KeyKind::Enter), k(KeyKind::Enter)}},
        {"LF LF is two presses", "\n\n", {k(KeyKind::Enter), k(KeyKind::Enter)}},
        {"backspace both ways", "\x7f\x08", {k(KeyKind::Backspace), k(KeyKind::Backspace)}},
        {"ctrl-c", "\x03", {k(KeyKind::CtrlC)}},
        {"lone escape", "\x1b", {k(KeyKind::Escape)}},
        {"escape escape", "\x1b\x1b", {k(KeyKind::Escape), k(KeyKind::Escape)}},
        {"escape then a letter", "\x1bq", {k(KeyKind::Escape), ch('q')}},
        {"escape before a sequence", "\x1b\x1b[A", {k(KeyKind::Escape), k(KeyKind::Up)}},
        {"printable ascii", "c m?", {ch('c'), ch(' '), ch('m'), ch('?')}},
        {"utf-8 of every length",
         "\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80",
         {ch(U'\u00e9'), ch(U'\u3042'), ch(U'\U0001F600')}},
        {"other control bytes dropped", "\x01\x1a\x00x"sv, {ch('x')}},
        {"unknown csi dropped", "\x1b[2~\x1b[?1;2c\x1b[200~a", {ch('a')}},
        {"unknown ss3 dropped", "\x1bOPb\x1bO\rc", {ch('b'), k(KeyKind::Enter), ch('c')}},
        {"csi broken by a control byte", "\x1b[1\x03", {k(KeyKind::CtrlC)}},
        {"overlong csi dropped",
         "\x1b[1111111111111111111111111111111111111111111111111111111111111111~z",
         {ch('z')}},
        {"lone continuation bytes",
         "\x80\xbf"
         "a",
         {ch('a')}},
        {"overlong form",
         "\xc0\xaf\xe0\x80\xaf"
         "a",
         {ch('a')}},
        {"surrogate", "\xed\xa0\x80x", {ch('x')}},
        {"above U+10FFFF", "\xf4\x90\x80\x80y", {ch('y')}},
        {"truncated sequence then ascii", "\xe3\x81z", {ch('z')}},
        {"truncated at the end", "ok\xe3\x81", {ch('o'), ch('k')}},
        {"C1 and bidirectional controls dropped", "\xc2\x9b\xe2\x80\xaeq", {ch('q')}},
        {"unfinished csi flushed as escape", "\x1b[1;", {k(KeyKind::Escape)}},
        {"unfinished ss3 flushed as escape", "\x1bO", {k(KeyKind::Escape)}},
    };
    return kCases;
}

TEST(KeyDecoder, DecodesEveryKeyFedAtOnceOrByteByByte) {
    for (const Case& c : cases()) {
        // Pieces of 1 cut at every byte, so waiting state and the CR before a LF must survive
        // between feeds.
        for (const std::size_t piece : {0UL, 1UL, 2UL, 3UL}) {
            EXPECT_EQ(decode(c.bytes, piece), c.keys) << c.name << ", pieces of " << piece;
        }
    }
}

TEST(KeyDecoder, WaitsForTheRestOfASequenceInsteadOfGuessing) {
    KeyDecoder decoder;
    decoder.feed(std::string_view("\x1b"));
    EXPECT_EQ(decoder.next(), std::nullopt);
    decoder.feed(std::string_view("["));
    EXPECT_EQ(decoder.next(), std::nullopt);
    decoder.feed(std::string_view("6"));
    EXPECT_EQ(decoder.next(), std::nullopt);
    decoder.feed(std::string_view("~"));
    EXPECT_EQ(decoder.next(), k(KeyKind::PageDown));
    EXPECT_EQ(decoder.next(), std::nullopt);
    // The sequence was consumed whole, so no Escape is left to flush.
    EXPECT_EQ(decoder.flush(), std::nullopt);

    decoder.feed(std::string_view("\xe3\x81"));
    EXPECT_EQ(decoder.next(), std::nullopt);
    // Completes the character: the lead gives 3, then 3 * 64 + 1 = 193 and 193 * 64 + 2 = 0x3042.
    decoder.feed(std::string_view("\x82"));
    EXPECT_EQ(decoder.next(), ch(U'\u3042'));
}

TEST(KeyDecoder, AFlushedEscapeLeavesTheBytesAfterItAlone) {
    KeyDecoder decoder;
    decoder.feed(std::string_view("\x1b"));
    EXPECT_EQ(decoder.next(), std::nullopt);
    EXPECT_EQ(decoder.flush(), k(KeyKind::Escape));
    // A flush with nothing pending gives no key, which is also what ends the flush loop in
    // decode().
    EXPECT_EQ(decoder.flush(), std::nullopt);
    decoder.feed(std::string_view("[A"));  // no longer a sequence: the bytes as typed
    EXPECT_EQ(decoder.next(), ch('['));
    EXPECT_EQ(decoder.next(), ch('A'));
}

TEST(KeyDecoder, TakesBytesAsUint8Spans) {
    KeyDecoder decoder;
    const std::vector<std::uint8_t> bytes = {0x1b, '[', 'B', 'x'};
    // The char after the arrow shows that the span's full length is passed on, not just its first
    // sequence.
    decoder.feed(std::span<const std::uint8_t>(bytes));
    EXPECT_EQ(decoder.next(), k(KeyKind::Down));
    EXPECT_EQ(decoder.next(), ch('x'));
    EXPECT_EQ(decoder.next(), std::nullopt);
}

}  // namespace
}  // namespace quorvix::tui
