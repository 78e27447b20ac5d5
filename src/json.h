#pragma once

// JSON written as it is produced, token after token into a string, on one
// line with no space between tokens: the lines of `list --json`, `show
// --json` and `check --json`, without a tree of values built first. Texts
// are taken as UTF-8 and made valid as they are written (each maximal
// ill-formed part becomes U+FFFD, as text::repair_utf8 does); `"` and `\`
// are escaped, U+0008, U+0009, U+000A, U+000C and U+000D as \b \t \n \f \r,
// the other characters below U+0020 as \u00xx in lower-case hexadecimal, and
// everything else is written as it is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::json {

class Writer {
  public:
    // Appends to `out`, which must outlive the writer.
    explicit Writer(std::string& out) : out_(out) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    // The name of the next member of the object being written: ASCII that
    // needs no escape, as the program spells its names.
    Writer& key(std::string_view name);

    Writer& text(std::string_view utf8);
    Writer& number(std::uint64_t value);
    Writer& boolean(bool value);
    Writer& null();
    // The number, or null when there is none.
    Writer& number_or_null(std::optional<std::uint64_t> value);

  private:
    // Writes the comma that separates this value from the one before it.
    void separate();
    void push();

    // Deeper than any output of the program nests.
    static constexpr std::size_t kMaxDepth = 16;
    std::string& out_;
    std::size_t depth_ = 0;
    std::array<bool, kMaxDepth + 1> first_{true};  // at each depth: nothing written yet
    bool after_key_ = false;
};

// `utf8` as a JSON string, quotes included, appended to `out`.
void append_string(std::string& out, std::string_view utf8);

}  // namespace quorvix::json
