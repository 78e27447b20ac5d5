#pragma once

// The keys a terminal sends, decoded from the bytes it writes to the
// program's input: VT escape sequences for the cursor and editing keys,
// control bytes for Tab, Enter, Backspace and Ctrl-C, and UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quorvix::tui {

enum class KeyKind {
    Char,
    Up,
    Down,
    Left,
    Right,
    PageUp,
    PageDown,
    Home,
    End,
    Tab,
    BackTab,
    Enter,
    Escape,
    Backspace,
    Delete,
    CtrlC,
    Resize,  // never decoded: the window's size changed (Terminal::Input::resized)
};

struct Key {
    KeyKind kind = KeyKind::Char;
    char32_t ch = 0;  // the character, for KeyKind::Char (printable, decoded from UTF-8)
    friend bool operator==(const Key&, const Key&) = default;
};

// Turns the bytes a terminal sends into keys, however the reads split them:
//   - CSI ("ESC [") and SS3 ("ESC O") forms of the arrows (A B C D) and of
//     Home and End (H F), with or without modifier parameters ("ESC[1;5A" is
//     Up); "ESC[1~" and "ESC[7~" Home, "ESC[4~" and "ESC[8~" End, "ESC[3~"
//     Delete, "ESC[5~" PageUp, "ESC[6~" PageDown, "ESC[Z" BackTab;
//   - 0x09 Tab, 0x0D or 0x0A Enter (a CR LF pair is one Enter), 0x7F or 0x08
//     Backspace, 0x03 Ctrl-C;
//   - ESC followed by anything that starts no sequence: Escape, then that;
//   - printable UTF-8 as Char.
// Other control bytes, C1 and bidirectional controls, ill-formed UTF-8 and
// unknown or overlong sequences are dropped.
class KeyDecoder {
  public:
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view bytes);

    // The next complete key, if any. Bytes that may still begin a longer
    // sequence wait for the next feed (or flush).
    [[nodiscard]] std::optional<Key> next();

    // Called when no byte came for a short while: a pending lone ESC (or an
    // unfinished escape sequence) becomes KeyKind::Escape; an unfinished
    // UTF-8 sequence is dropped.
    [[nodiscard]] std::optional<Key> flush();

  private:
    struct Wait {};  // the bytes may begin a longer sequence: more are needed
    struct Skip {};  // bytes consumed that make no key
    using Step = std::variant<Key, Wait, Skip>;
    Step step();

    std::string pending_;   // bytes not decoded yet
    std::size_t start_ = 0;  // where the undecoded bytes begin in pending_
    bool after_cr_ = false;
    bool dropping_csi_ = false;  // within a sequence too long to keep: dropped to its end  // the
                                 // last key was an Enter from CR: a LF right after it is dropped
};

}  // namespace quorvix::tui
