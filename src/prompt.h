#pragma once

// What the program says to the user on standard error besides its results:
// warnings, and questions. The program never waits for an answer it cannot
// get: a caller tests for a terminal first (require_terminal) and fails with
// its own message when standard input is redirected. Prompts go to standard
// error without a line end; answers come from standard input, one line each.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace quorvix {

// Prints each of a step's warnings on standard error, as every command shows
// the findings that do not stop it: "warning: {}", or "warning: {file}: {}"
// for a command that reads several files (`file` as shown, never empty). A
// warning that cannot be written is not worth failing the command for.
void print_warnings(const std::vector<std::string>& warnings, std::string_view file = {});

// While one of these lives, print_warnings keeps the lines it would print
// ("warning: ..." without the line feed) instead of writing them: a screen
// that owns the terminal shows them in its own place. The latest one made
// collects; one thread.
class CollectedWarnings {
  public:
    CollectedWarnings();
    ~CollectedWarnings();
    CollectedWarnings(const CollectedWarnings&) = delete;
    CollectedWarnings& operator=(const CollectedWarnings&) = delete;

    // The lines kept so far, which are then forgotten.
    [[nodiscard]] std::vector<std::string> take();

  private:
    friend void print_warnings(const std::vector<std::string>& warnings, std::string_view file);

    std::vector<std::string> lines_;
    CollectedWarnings* outer_;
};

// Success when standard input is a terminal; otherwise an error whose message
// is exactly `message`.
[[nodiscard]] Result<void> require_terminal(const std::string& message);

// Shows `prompt` on standard error and reads one line. Nothing when the input
// ended before any character; otherwise the line with its terminator.
[[nodiscard]] Result<std::optional<std::string>> prompt_line(std::string_view prompt);

// Asks a yes/no question; end of input means no.
[[nodiscard]] Result<bool> prompt_yes(std::string_view prompt);

// What a confirmation says when it cannot ask, and what a "no" leaves alone.
// What a question answered with anything but yes says: "{command}
// cancelled; '{card}' unchanged".
inline constexpr char kCancelled[] = "{} cancelled; '{}' unchanged";

// The question import asks before it replaces a save of the same name: the
// save, the card, the source ("Save {} already exists on {}, overwrite it
// with the one from {}? (y/n)").
inline constexpr char kReplaceSaveQuestion[] =
    "Save {} already exists on {}, overwrite it with the one from {}? (y/n)";

struct ConfirmMessages {
    std::string no_terminal;  // the whole error when standard input is no terminal
    std::string command;      // "import" in "import cancelled; 'card.srm' unchanged"
    std::string unchanged;    // the file as the user sees it named
};

// Asks `question` before a command changes a file: success on yes. Without a
// terminal it fails with messages.no_terminal before asking; any other
// answer, end of input included, is "{command} cancelled; '{unchanged}'
// unchanged".
[[nodiscard]] Result<void> confirm(std::string_view question, const ConfirmMessages& messages);

// True exactly for "y" or "yes" once white space is trimmed from both ends and
// ASCII letters are lower-cased.
[[nodiscard]] bool is_yes(std::string_view answer);

}  // namespace quorvix
