/*
 * Turns an error's chain of lines into the text shown to the user. The number of lines decides the
 * layout: the message alone, one indented cause, or a numbered list.
 */
#include "error.h"

#include <fmt/format.h>

namespace quorvix {

namespace {

// Appends `text`, indenting every line after the first by `indent` spaces.
void append_indented(std::string& out, const std::string& text, std::size_t indent) {
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') out.append(indent, ' ');
    }
}

}  // namespace

std::string Error::report() const {
    std::vector<std::string> all = lines();
    std::string out = all.front();
    if (all.size() == 1) return out;
    out += "\n\nCaused by:";
    if (all.size() == 2) {
        out += "\n    ";
        append_indented(out, all[1], 4);
        return out;
    }
    for (std::size_t i = 1; i < all.size(); ++i) {
        // For i = 1 this writes "    0: ", five columns plus colon and space, hence the indent of
        // 7 below.
        out += fmt::format("\n{:>5}: ", i - 1);
        append_indented(out, all[i], 7);
    }
    return out;
}

}  // namespace quorvix
