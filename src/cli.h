#pragma once

// The command line: its definition (program, seven subcommands and their
// arguments), the parsed command, and the entry point that parses, runs the
// command's handler and turns the outcome into an exit status.
//
// Exit statuses: 0 success (help and version included), 1 a command failed,
// 2 a usage error.

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix {

inline constexpr char kProgramName[] = "quorvix";
inline constexpr char kProgramVersion[] = QUORVIX_VERSION;  // project()'s, from CMake

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The parsed command, one alternative per subcommand. Paths are held as typed.
struct List {
    std::vector<std::string> cards;
};
struct Convert {
    std::string input;
    std::string output;
};
struct Import {
    std::string card;
    std::string source;
    std::string name;
};
struct Delete {
    std::string card;
    std::string target;
};
struct Copy {
    std::string source;
    std::string dest;
};
struct Setup {};
struct Install {
    bool new_card = false;
    std::string source;
};

using Commands = std::variant<List, Convert, Import, Delete, Copy, Setup, Install>;

// A parse that ends the process without running a command: help or version
// text (status 0, standard output) or a usage error (status 2, standard error).
struct ParseExit {
    int status = kExitSuccess;
    std::string out;
    std::string err;
};

using ParseOutcome = std::variant<Commands, ParseExit>;

// The command-line definition together with the fields the parser fills in.
// The parser keeps pointers into this object, so it never moves.
class Cli {
public:
    Cli();
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // A freshly built definition.
    [[nodiscard]] static std::unique_ptr<Cli> command();

    [[nodiscard]] CLI::App& app() { return *app_; }

    // Parses the whole argument vector (argv[0] is the program's own path).
    // Arguments that are not valid UTF-8 are a usage error; with no arguments
    // at all the program's help is a usage error. Called once: the parsed
    // values are moved out.
    [[nodiscard]] ParseOutcome parse(int argc, const char* const* argv);

private:
    [[nodiscard]] ParseOutcome help_for(const std::string& subcommand);

    std::unique_ptr<CLI::App> app_;
    List list_;
    Convert convert_;
    Import import_;
    Delete delete_;
    Copy copy_;
    Install install_;
    std::string help_topic_;
    std::string marker_guard_;
};

// Runs the handler of a parsed command.
[[nodiscard]] Result<void> dispatch(const Commands& command);

// The whole process: parse, dispatch, report. Returns the exit status.
[[nodiscard]] int run_main(int argc, char** argv);

}  // namespace quorvix
