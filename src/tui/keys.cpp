#include "tui/keys.h"

#include "text.h"

namespace quorvix::tui {

namespace {

constexpr char kEsc = '\x1b';
// The longest escape sequence kept waiting for its end; a longer one is
// dropped (no key the decoder knows needs more than a few bytes).
constexpr std::size_t kMaxSequence = 32;

// The cursor keys, which CSI and SS3 sequences end alike ("ESC [ A", "ESC O A").
std::optional<Key> cursor_key(char final_byte) {
    switch (final_byte) {
        case 'A':
            return Key{KeyKind::Up};
        case 'B':
            return Key{KeyKind::Down};
        case 'C':
            return Key{KeyKind::Right};
        case 'D':
            return Key{KeyKind::Left};
        case 'H':
            return Key{KeyKind::Home};
        case 'F':
            return Key{KeyKind::End};
        default:
            return std::nullopt;
    }
}

// The key of a CSI sequence by its parameter and final bytes, nothing for one
// the decoder does not know.
std::optional<Key> csi_key(std::string_view params, char final_byte) {
    if (final_byte == 'Z') return Key{KeyKind::BackTab};
    if (final_byte != '~') return cursor_key(final_byte);
    // "ESC [ n ~" and "ESC [ n ; modifiers ~".
    const std::string_view number = params.substr(0, params.find(';'));
    if (number == "1" || number == "7") return Key{KeyKind::Home};
    if (number == "4" || number == "8") return Key{KeyKind::End};
    if (number == "3") return Key{KeyKind::Delete};
    if (number == "5") return Key{KeyKind::PageUp};
    if (number == "6") return Key{KeyKind::PageDown};
    return std::nullopt;
}

std::optional<Key> ss3_key(char final_byte) {
    if (final_byte == 'M') return Key{KeyKind::Enter};  // the keypad's Enter
    return cursor_key(final_byte);
}

// The range the second byte of a UTF-8 sequence must lie in after `lead`
// (no overlong forms, no surrogates, nothing above U+10FFFF).
std::pair<unsigned, unsigned> second_byte_range(unsigned lead) {
    if (lead == 0xE0) return {0xA0, 0xBF};
    if (lead == 0xED) return {0x80, 0x9F};
    if (lead == 0xF0) return {0x90, 0xBF};
    if (lead == 0xF4) return {0x80, 0x8F};
    return {0x80, 0xBF};
}

std::size_t utf8_length(unsigned lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes) {
    feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void KeyDecoder::feed(std::string_view bytes) {
    if (start_ > 0) {
        pending_.erase(0, start_);
        start_ = 0;
    }
    pending_.append(bytes);
}

// One step over the bytes at start_: consumes a key, consumes bytes that make
// none, or (returning Wait) consumes nothing because they may begin a longer
// sequence.
KeyDecoder::Step KeyDecoder::step() {
    const std::string_view rest = std::string_view(pending_).substr(start_);
    if (rest.empty()) return {Wait{}};
    const auto byte = static_cast<unsigned char>(rest[0]);
    const auto take = [&](std::size_t n) { start_ += n; };

    if (dropping_csi_) {
        // The rest of a sequence too long to keep, up to its final byte.
        if (byte >= 0x20 && byte <= 0x3F) {
            take(1);
            return {Skip{}};
        }
        dropping_csi_ = false;
        if (byte >= 0x40 && byte <= 0x7E) {
            take(1);
            return {Skip{}};
        }
    }
    if (byte == 0x0A && after_cr_) {
        after_cr_ = false;
        take(1);
        return {Skip{}};
    }
    after_cr_ = false;

    if (byte == static_cast<unsigned char>(kEsc)) {
        if (rest.size() < 2) return {Wait{}};
        if (rest[1] == '[') {
            // Parameter bytes 0x30..0x3F, intermediate bytes 0x20..0x2F, then
            // the final byte 0x40..0x7E.
            std::size_t i = 2;
            while (i < rest.size() && rest[i] >= 0x20 && rest[i] <= 0x3F) ++i;
            if (i == rest.size()) {
                if (rest.size() > kMaxSequence) {
                    take(rest.size());
                    dropping_csi_ = true;
                    return {Skip{}};
                }
                return {Wait{}};
            }
            if (rest[i] < 0x40 || rest[i] > 0x7E) {
                // Not a sequence after all: dropped up to the byte that ends it.
                take(i);
                return {Skip{}};
            }
            const auto key = csi_key(rest.substr(2, i - 2), rest[i]);
            take(i + 1);
            if (key) return {*key};
            return {Skip{}};
        }
        if (rest[1] == 'O') {
            if (rest.size() < 3) return {Wait{}};
            const auto key = ss3_key(rest[2]);
            if (key) {
                take(3);
                return {*key};
            }
            // An SS3 sequence the decoder does not know (F1 is "ESC O P") is
            // dropped whole; "ESC O" before a control byte is no sequence.
            take(rest[2] >= 0x40 && rest[2] <= 0x7E ? 3 : 2);
            return {Skip{}};
        }
        // A lone ESC, then whatever follows it as a key of its own.
        take(1);
        return {Key{KeyKind::Escape}};
    }

    if (byte < 0x80) {
        take(1);
        switch (byte) {
            case 0x09:
                return {Key{KeyKind::Tab}};
            case 0x0D:
                after_cr_ = true;
                return {Key{KeyKind::Enter}};
            case 0x0A:
                return {Key{KeyKind::Enter}};
            case 0x7F:
            case 0x08:
                return {Key{KeyKind::Backspace}};
            case 0x03:
                return {Key{KeyKind::CtrlC}};
            default:
                break;
        }
        if (byte < 0x20) return {Skip{}};
        return {Key{KeyKind::Char, byte}};
    }

    // UTF-8: a lead byte and its continuation bytes; the maximal ill-formed
    // part is dropped and decoding goes on at the byte that ended it.
    const std::size_t length = utf8_length(byte);
    if (length == 0) {
        take(1);
        return {Skip{}};
    }
    char32_t cp = byte & (length == 2 ? 0x1Fu : length == 3 ? 0x0Fu : 0x07u);
    for (std::size_t i = 1; i < length; ++i) {
        if (i == rest.size()) return {Wait{}};
        const auto cont = static_cast<unsigned char>(rest[i]);
        const auto [low, high] = i == 1 ? second_byte_range(byte) : std::pair{0x80u, 0xBFu};
        if (cont < low || cont > high) {
            take(i);
            return {Skip{}};
        }
        cp = (cp << 6) | (cont & 0x3Fu);
    }
    take(length);
    if (!text::is_shown_as_is(cp)) return {Skip{}};
    return {Key{KeyKind::Char, cp}};
}

std::optional<Key> KeyDecoder::next() {
    for (;;) {
        const Step s = step();
        if (const auto* key = std::get_if<Key>(&s)) return *key;
        if (std::holds_alternative<Wait>(s)) return std::nullopt;
    }
}

std::optional<Key> KeyDecoder::flush() {
    if (auto key = next()) return key;
    const bool escape = start_ < pending_.size() && pending_[start_] == kEsc;
    pending_.clear();
    start_ = 0;
    dropping_csi_ = false;
    if (escape) return Key{KeyKind::Escape};
    return std::nullopt;
}

}  // namespace quorvix::tui
