/*
 * Writes JSON tokens straight into the caller's string. Writer puts the commas in by itself:
 * first_ remembers for each open depth whether something was written there, and after_key_ says
 * that the next value belongs to a key just written. Values and opening brackets go through
 * separate() before they write, while key() does the same work inline. Text goes through
 * append_string, which copies clean runs whole and stops only at bytes to escape or replace.
 */
#include "json.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "text.h"

namespace quorvix::json {

namespace {

// Whether the byte is written as it is: ASCII but the controls, `"` and `\`.
constexpr bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default: {
            constexpr std::string_view kHex = "0123456789abcdef";
            const std::array<char, 6> escape = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
            out.append(escape.data(), escape.size());
        }
    }
}

// Appends `pieces`, one after the other, with one growth of `out`.
template <class... Pieces>
void append_all(std::string& out, const Pieces&... pieces) {
    // The old size is taken first because the new bytes start there. No piece may view `out`
    // itself, as growing it can move its storage.
    const std::size_t start = out.size();
    const std::size_t size = (std::string_view(pieces).size() + ...);
    out.resize_and_overwrite(start + size, [&](char* to, std::size_t /*capacity*/) {
        char* at = to + start;
        const auto put = [&at](std::string_view piece) {
            // An empty view may hold a null pointer, which memcpy should not be given even for
            // zero bytes.
            if (piece.empty()) return;
            std::memcpy(at, piece.data(), piece.size());
            at += piece.size();
        };
        (put(std::string_view(pieces)), ...);
        return start + size;
    });
}

bool is_all_plain(std::string_view s) {
    for (const char c : s) {
        if (!is_plain(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

void append_string(std::string& out, std::string_view utf8) {
    // Most texts (paths, names, codes) are plain ASCII, written at once.
    if (is_all_plain(utf8)) {
        append_all(out, "\"", utf8, "\"");
        return;
    }
    // From here on copied runs alternate with single bytes or parts that need work: a"b is written
    // as the run a, the escape \" and the run b.
    out += '"';
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // A run written as it is: plain ASCII and well-formed sequences
        // beyond it, copied at once.
        std::size_t end = pos;
        while (end < utf8.size()) {
            const auto c = static_cast<unsigned char>(utf8[end]);
            if (is_plain(c)) {
                ++end;
            } else if (const std::size_t n = c >= 0x80 ? text::sequence_length(utf8, end) : 0;
                       n != 0) {
                end += n;
            } else {
                break;
            }
        }
        out.append(utf8.data() + pos, end - pos);
        pos = end;
        // The run may have reached the end of the text, and the read below would then be out of
        // range.
        if (pos == utf8.size()) break;
        const auto c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {
            append_escape(out, c);
            ++pos;
        } else {
            // An ill-formed part, replaced.
            text::append_utf8(out, text::next_scalar(utf8, pos));
        }
    }
    out += '"';
}

// A value after a key gets no comma; key() has already written one if it was due and cleared
// first_ for this depth.
void Writer::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_[depth_]) out_ += ',';
    first_[depth_] = false;
}

void Writer::push() {
    ++depth_;
    // Set on every entry, since an earlier object or array at this depth has left it false.
    first_[depth_] = true;
}

Writer& Writer::begin_object() {
    // Has to run before push(), because the comma depends on the depth that encloses the new
    // object.
    separate();
    out_ += '{';
    push();
    return *this;
}

Writer& Writer::end_object() {
    out_ += '}';
    // Back at the outer depth first_ is already false, cleared when the object was begun, so the
    // next item there gets its comma.
    --depth_;
    return *this;
}

Writer& Writer::begin_array() {
    separate();
    out_ += '[';
    push();
    return *this;
}

Writer& Writer::end_array() {
    out_ += ']';
    --depth_;
    return *this;
}

Writer& Writer::key(std::string_view name) {
    // separate(), its comma written with the name.
    bool comma = false;
    if (after_key_) {
        after_key_ = false;
    } else {
        comma = !first_[depth_];
        first_[depth_] = false;
    }
    append_all(out_, comma ? ",\"" : "\"", name, "\":");
    after_key_ = true;
    return *this;
}

Writer& Writer::text(std::string_view utf8) {
    separate();
    append_string(out_, utf8);
    return *this;
}

Writer& Writer::number(std::uint64_t value) {
    separate();
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code is not looked at.
    std::array<char, 24> digits{};
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out_.append(digits.data(), end);
    return *this;
}

Writer& Writer::boolean(bool value) {
    separate();
    out_ += value ? std::string_view("true") : std::string_view("false");
    return *this;
}

Writer& Writer::null() {
    separate();
    out_.append("null", 4);
    return *this;
}

Writer& Writer::number_or_null(std::optional<std::uint64_t> value) {
    return value ? number(*value) : null();
}

}  // namespace quorvix::json
