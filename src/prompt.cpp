/*
 * Writes warnings and questions to standard error and reads the answers. A confirmation tests for
 * a terminal, then shows the question, reads one line and checks it for a yes; a failed read is
 * passed up as an error, separate from a no. Warnings go to the newest living collector, or
 * straight to standard error when there is none.
 */
#include "prompt.h"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "os.h"
#include "text.h"

namespace quorvix {

namespace {

// Top of a stack linked through outer_; null while warnings are printed directly.
CollectedWarnings* collecting = nullptr;

}  // namespace

CollectedWarnings::CollectedWarnings() : outer_(collecting) { collecting = this; }

// Puts back the collector that was current before this one, so collectors must be destroyed in the
// reverse order of their creation.
CollectedWarnings::~CollectedWarnings() { collecting = outer_; }

std::vector<std::string> CollectedWarnings::take() { return std::exchange(lines_, {}); }

void print_warnings(const std::vector<std::string>& warnings, std::string_view file) {
    for (const std::string& warning : warnings) {
        std::string line = file.empty() ? fmt::format("warning: {}", warning)
                                        : fmt::format("warning: {}: {}", file, warning);
        if (collecting != nullptr) {
            collecting->lines_.push_back(std::move(line));
            continue;
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

Result<void> require_terminal(const std::string& message) {
    if (os::stdin_is_terminal()) return {};
    return fail(message);
}

Result<std::optional<std::string>> prompt_line(std::string_view prompt) {
    std::fwrite(prompt.data(), 1, prompt.size(), stderr);
    std::fflush(stderr);  // a failed flush is not worth failing the question for
    auto line = os::read_stdin_line();
    if (!line) return std::unexpected(line.error().to_error().context("reading answer"));
    // At end of input there is no string to check, so that is tested first.
    if (*line && !text::is_valid_utf8(**line)) {
        return std::unexpected(
            Error("stream did not contain valid UTF-8").context("reading answer"));
    }
    return std::move(*line);
}

bool is_yes(std::string_view answer) {
    std::string word = text::ascii_lower(text::trim_white_space(answer));
    return word == "y" || word == "yes";
}

Result<bool> prompt_yes(std::string_view prompt) {
    auto line = prompt_line(prompt);
    if (!line) return std::unexpected(std::move(line.error()));
    return line->has_value() && is_yes(**line);
}

Result<void> confirm(std::string_view question, const ConfirmMessages& messages) {
    if (auto tty = require_terminal(messages.no_terminal); !tty) return tty;
    auto yes = prompt_yes(question);
    if (!yes) return std::unexpected(std::move(yes).error());
    if (!*yes) {
        // An empty line and end of input arrive here too, not just a written no.
        return fail(fmt::format(kCancelled, messages.command, messages.unchanged));
    }
    return {};
}

}  // namespace quorvix
