#pragma once

// Small UTF-8 text helpers shared by the decoders and the command output.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::text {

// True when `s` is well-formed UTF-8: no overlong forms, no surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF, no truncated sequences.
[[nodiscard]] bool is_valid_utf8(std::string_view s);

// True when `s` is the start of well-formed UTF-8: valid, except that its end
// may cut its last sequence short (as a read that stops at a byte count can).
[[nodiscard]] bool is_valid_utf8_prefix(std::string_view s);

// The Unicode White_Space set: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
[[nodiscard]] bool is_white_space(char32_t c);

// `utf8` without White_Space characters at either end. Bytes that do not
// form valid UTF-8 are never white space and stop the trimming.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8);

// `s` with ASCII A-Z mapped to a-z; every other byte unchanged.
[[nodiscard]] std::string ascii_lower(std::string_view s);

// Outside text (a path, a file name, a save name, a title) as it may be
// written to a terminal, where control characters would move the cursor,
// start escape sequences or reorder the line: each C0 control and DEL becomes
// its control picture (U+2400 + code, U+2421), a CR LF pair the newline
// picture U+2424, and each C1 control, each bidirectional embedding, override
// or isolate control (U+202A..U+202E, U+2066..U+2069) and each ill-formed
// sequence (one per maximal ill-formed part) U+FFFD. Every replacement is one
// character; all other text is kept byte for byte.
[[nodiscard]] std::string visible(std::string_view utf8);

// `bytes` as well-formed UTF-8: each maximal ill-formed part (a lead byte and
// the continuation bytes that could still have begun a valid sequence, or a
// byte that begins none) becomes one U+FFFD; valid text is kept byte for byte.
// This is the WHATWG UTF-8 decoder's error mode replacement.
[[nodiscard]] std::string repair_utf8(std::string_view bytes);

// The length of the well-formed sequence that starts at s[pos] (1..4), or 0
// when the bytes there are not a whole, valid sequence.
[[nodiscard]] std::size_t sequence_length(std::string_view s, std::size_t pos);

// The character at s[pos], which must be inside `s`, moving `pos` past it:
// the scalar value of a well-formed sequence, or U+FFFD for the maximal
// ill-formed part there (as repair_utf8 replaces it).
[[nodiscard]] char32_t next_scalar(std::string_view s, std::size_t& pos);

// The value of a decimal number written as an optional "+" and one or more
// ASCII digits, with nothing around them (callers trim first); nothing for
// any other text and for a value that does not fit in 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_decimal(std::string_view text);

// The fewest single-byte insertions, deletions, substitutions and swaps of
// two adjacent bytes that turn `a` into `b`, no byte edited twice (the
// optimal string alignment distance): "lsit" is 1 from "list", "lst" 1.
[[nodiscard]] std::size_t edit_distance(std::string_view a, std::string_view b);

// Appends the UTF-8 encoding of `cp` to `out`. Values that are not Unicode
// scalar values (surrogates, above U+10FFFF) append U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// The width of `cp` in terminal columns, by East Asian Width: 2 for wide and
// fullwidth characters, 0 for combining and other zero-width characters, 1
// for the rest.
[[nodiscard]] std::size_t columns_of(char32_t cp);

// Whether visible() keeps `cp` as it is: neither a C0 or C1 control nor DEL
// nor a bidirectional control.
[[nodiscard]] bool is_shown_as_is(char32_t cp);

// Writes well-formed UTF-8 one scalar value at a time into a buffer the
// caller sized (4 bytes a character at most), and measures the text on the
// way, so that showing it needs no second walk: its width in columns and
// whether visible() keeps it byte for byte. With `trim_ends`, White_Space and
// U+0000 characters at either end are left out: none is written before the
// first other character, and the text and its measure end after the last
// other character.
class Utf8Writer {
  public:
    Utf8Writer(char* buffer, bool trim_ends) : start_(buffer), trim_(trim_ends) {}

    // A value that is not a scalar value (a surrogate, above U+10FFFF) is
    // written as U+FFFD.
    void append(char32_t cp) {
        // Printable ASCII but the space, and the rest of the Basic
        // Multilingual Plane from U+3001 on, holds no control, bidirectional
        // control or white space: the characters of most titles are written
        // and counted at once.
        if (cp > 0x20 && cp < 0x7F) {
            *all_.end++ = static_cast<char>(cp);
            ++all_.columns;
            kept_ = all_;
        } else if (cp > 0x3000 && cp < 0x10000 && (cp < 0xD800 || cp > 0xDFFF)) {
            char* p = all_.end;
            p[0] = static_cast<char>(0xE0 | (cp >> 12));
            p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            p[2] = static_cast<char>(0x80 | (cp & 0x3F));
            all_.end = p + 3;
            all_.columns += columns_of(cp);
            kept_ = all_;
        } else {
            append_other(cp);
        }
    }

    // The text's length in bytes.
    [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(kept_.end - start_); }
    // The sum of columns_of() over its characters.
    [[nodiscard]] std::size_t columns() const { return kept_.columns; }
    // Whether visible() returns the text unchanged.
    [[nodiscard]] bool shown_as_is() const { return kept_.as_is; }

  private:
    struct Measure {
        char* end = nullptr;
        std::size_t columns = 0;
        bool as_is = true;
    };

    void append_other(char32_t cp);

    char* start_;
    bool trim_;
    Measure all_{start_};   // everything written; the next byte goes to all_.end
    Measure kept_{start_};  // up to the end of the last character not trimmed
};

}  // namespace quorvix::text
