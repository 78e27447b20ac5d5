#pragma once

// The command line: the table of commands, the parser built from it (the
// program, one subcommand per row, and help), the parsed command, and the
// entry point that parses, runs the command and turns the outcome into an
// exit status. A command is one module under commands/ (its arguments, their
// definition on the parser, its run) and one row of kCommandTable.
//
// Exit statuses: 0 success (help and version included), 1 a command failed
// or found a problem (check), 2 a usage error.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "commands/browse.h"
#include "commands/check.h"
#include "commands/comment.h"
#include "commands/convert.h"
#include "commands/copy.h"
#include "commands/create.h"
#include "commands/delete.h"
#include "commands/export.h"
#include "commands/icon.h"
#include "commands/import.h"
#include "commands/install.h"
#include "commands/list.h"
#include "commands/merge.h"
#include "commands/read_card.h"
#include "commands/rename.h"
#include "commands/repair.h"
#include "commands/setup.h"
#include "commands/show.h"
#include "commands/split.h"
#include "commands/undelete.h"
#include "commands/write_card.h"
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

// A row of the command table: the subcommand's name, its line in the help,
// and its module's definition of its arguments on the parser, which fills in
// the command's struct.
template <class Command>
struct CommandRow {
    std::string_view name;
    std::string_view about;
    void (*define)(CLI::App& sub, Command& into);
};

// Every command, in the order the help lists them.
inline constexpr std::tuple kCommandTable{
    CommandRow<commands::List>{
        "list",
        "List the saves of card files (raw .srm/.mcd/.mcr, .gme, .mem/.vgs, .psx, .VMP, .mcx) "
        "and single-save files (.mcs, raw, .psx/.mcb/.pda, .PSV)",
        commands::define},
    CommandRow<commands::Browse>{
        "browse", "Manage one or two cards in the terminal: copy, move, delete, rename, export",
        commands::define},
    CommandRow<commands::Convert>{
        "convert",
        "Convert a card file (raw, .gme, .mem/.vgs, .psx, .VMP, .mcx) to another container: "
        "raw .srm/.mcd, .gme, .vgs, .VMP or .mcx",
        commands::define},
    CommandRow<commands::Import>{
        "import",
        "Import a save from any card or single-save file into a card (raw, .gme, VGS, VMP or "
        "MCX)",
        commands::define},
    CommandRow<commands::Delete>{
        "delete",
        "Delete a save from a card (raw, .gme, VGS, VMP or MCX) by slot number or save name",
        commands::define},
    CommandRow<commands::Copy>{
        "copy", "Copy an emulator card from its configured saves directory into this workspace",
        commands::define},
    CommandRow<commands::Setup>{
        "setup",
        "Configure the RetroArch or DuckStation memory-card directory used by copy/install",
        commands::define},
    CommandRow<commands::Install>{
        "install", "Install a raw card into the configured RetroArch or DuckStation directory",
        commands::define},
    CommandRow<commands::Create>{"create", "Create a blank formatted memory card",
                                 commands::define},
    CommandRow<commands::Show>{"show", "Show one save of a card, with its icon", commands::define},
    CommandRow<commands::Icon>{"icon", "Write a save's icon as a PNG or animated GIF picture",
                               commands::define},
    CommandRow<commands::Check>{"check", "Check card files for damage and report every problem",
                                commands::define},
    CommandRow<commands::Repair>{
        "repair", "Mend a card's checksums, size fields, stray frames and container data",
        commands::define},
    CommandRow<commands::Undelete>{
        "undelete", "Bring back a save that a console or another tool deleted", commands::define},
    CommandRow<commands::Comment>{"comment",
                                  "Print or set the comment a DexDrive .gme file keeps for a save",
                                  commands::define},
    CommandRow<commands::Rename>{"rename",
                                 "Rename a save, or change only its region prefix (region swap)",
                                 commands::define},
    CommandRow<commands::Export>{
        "export",
        "Export one save, or every save, of a card to single-save files (.mcs, .psv, ...)",
        commands::define},
    CommandRow<commands::Split>{
        "split",
        "Split a card into one new card per game, named by game code as DuckStation names them",
        commands::define},
    CommandRow<commands::Merge>{
        "merge",
        "Gather the saves of many card and single-save files onto as few new cards as they fit",
        commands::define},
    CommandRow<commands::ReadCard>{
        "read-card", "Read a physical memory card through a MemCARDuino, PS1CardLink or DexDrive",
        commands::define},
    CommandRow<commands::WriteCard>{
        "write-card",
        "Write a card file to a physical memory card through a MemCARDuino, PS1CardLink or "
        "DexDrive",
        commands::define},
};

template <class Table>
struct ParsedCommandOf;
template <class... Command>
struct ParsedCommandOf<std::tuple<CommandRow<Command>...>> {
    using type = std::variant<Command...>;
};

// The parsed command: one alternative per row of the table, the command's
// struct with its arguments as typed.
using Commands = ParsedCommandOf<std::remove_cvref_t<decltype(kCommandTable)>>::type;
inline constexpr std::size_t kCommandCount = std::variant_size_v<Commands>;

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
    // The whole definition, or with `only` set the program level and that one
    // command alone.
    explicit Cli(std::optional<std::string_view> only = std::nullopt);
    ~Cli();
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // A freshly built definition.
    [[nodiscard]] static std::unique_ptr<Cli> command();

    // The definition `argv` needs: when its first argument names a command
    // of the table and no later argument names any command (or help), the
    // parse goes exactly as with the whole definition, so only that command is
    // defined; otherwise the whole definition.
    [[nodiscard]] static std::unique_ptr<Cli> for_arguments(int argc, const char* const* argv);

    [[nodiscard]] CLI::App& app() { return *app_; }

    // Parses the whole argument vector (argv[0] is the program's own path).
    // Arguments that are not valid UTF-8 are a usage error; with no arguments
    // at all the program's help is a usage error. "--describe-cli" alone, not
    // in the help, prints the description of the whole command line
    // (commands::describe); "--complete-saves CARD", not in the help either,
    // prints the saves of CARD for the shell completions
    // (commands::complete_saves). Called once: the parsed values are moved out.
    [[nodiscard]] ParseOutcome parse(int argc, const char* const* argv);

  private:
    [[nodiscard]] ParseOutcome help_for(const std::string& subcommand);

    std::unique_ptr<CLI::App> app_;
    // The subcommand of each row of the table, and the command it fills in.
    std::array<CLI::App*, kCommandCount> subcommands_{};
    std::array<Commands, kCommandCount> parsed_;
    std::string help_topic_;
};

// The command `argv` names when it is `list` or `check` followed by nothing
// but files: words that are not empty, do not start with "-", are valid
// UTF-8 and name no command (nor help). The parser gives exactly this for
// such a vector, and a one-card `list` then spends as much on building the
// parser as on listing the card; for any other vector, nothing.
[[nodiscard]] std::optional<Commands> parse_plain_files(int argc, const char* const* argv);

// Runs a parsed command. A command that ran to its end gives its exit
// status: kExitSuccess, or kExitFailure for a verdict that something it
// examined has a problem (commands/verdict.h).
[[nodiscard]] Result<int> dispatch(const Commands& command);

// The command the mistyped `word` most likely meant: the one nearest to it
// (text::edit_distance, ASCII letter case not counting), at most two edits
// away, when no other command is as near; "help" counts as a command.
[[nodiscard]] std::optional<std::string_view> nearest_command(std::string_view word);

// The whole process: parse, dispatch, report. Returns the exit status.
[[nodiscard]] int run_main(int argc, char** argv);

}  // namespace quorvix
