#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace quorvix {

// An error value: a message with a chain of context lines. The innermost cause
// is created first; each caller that adds meaning wraps it in one more line
// ("reading {}"). Only the entry point prints it.
class Error {
  public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // Adds an outer context line and returns the error, for use in returns:
    //   return std::unexpected(std::move(err).context("reading x"));
    [[nodiscard]] Error context(std::string line) && {
        chain_.push_back(std::move(line));
        return std::move(*this);
    }

    // The outermost message (the last context added).
    [[nodiscard]] const std::string& message() const { return chain_.back(); }

    // Every line, outermost first: the message, then its causes.
    [[nodiscard]] std::vector<std::string> lines() const {
        return {chain_.rbegin(), chain_.rend()};
    }

    // The report printed after "Error: ": the message, then a blank line,
    // "Caused by:" and one line per cause from the outermost inward. A single
    // cause is indented by four spaces; several are numbered from 0,
    // right-aligned in five columns. Continuation lines of a multi-line
    // message are indented by four (single) or seven (numbered) spaces.
    [[nodiscard]] std::string report() const;

  private:
    std::vector<std::string> chain_;  // innermost first
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error.
[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

}  // namespace quorvix
