#pragma once

// What the commands' definitions on the parser share, and the description of
// the whole command line that the shell completions and the manual page are
// written from (describe). The parser library is included by this module's
// source and the entry point's alone: its header gives every file that
// includes it static objects of its own, built at every start of the program.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quorvix::commands {

// What a value on the command line stands for. The parser takes any text; the
// description of the command line says which, so that the shells offer card
// files for a card and nothing for a save name.
enum class ValueKind {
    Text,     // any text: a name to give, a card's name in the saves directory
    Card,     // a card or single-save file to read (or to change in place)
    Save,     // a save of the card: a slot number or a save name
    File,     // a file to write
    Dir,      // a directory
    Port,     // a serial port
    Command,  // a command of the program
};

// The help of a positional that names one save of a card, as `delete` takes it.
inline constexpr char kSlotOrNameHelp[] = "Slot number (1..15) or save name";

// The containers a command edits where they are, for the help of its CARD.
inline constexpr char kWritableCards[] = "raw, .gme, VGS, VMP or MCX";

// A subcommand of `program` whose definition can carry what the parser does
// not keep (the kinds of its values, the values the shells offer, its usage
// forms). Every command of the table is added so.
CLI::App& add_command(CLI::App& program, std::string name, std::string about);

// Records, for the description, what the values of `arg` (an option or a
// positional of `sub`) stand for and the values the shells offer for it when
// it takes others too (an option with a fixed set of values shows them in the
// help, and the description takes them from there).
void note_value(CLI::App& sub, const CLI::Option& arg, ValueKind kind,
                std::vector<std::string> offered = {});

// A required positional argument with its value name, what it stands for and
// its help text. The value type already shows in the name, so the help omits
// it.
void add_positional(CLI::App& sub, const char* value_name, ValueKind kind, std::string& into,
                    const std::string& help);
void add_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                    std::vector<std::string>& into, const std::string& help);

// An optional last positional; an empty value is a usage error.
void add_optional_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                             std::string& into, const std::string& help);

// An optional positional with help text of its own; `given` says after the
// parse whether it had a value.
void add_optional_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                             std::string& into, const std::string& help, bool& given);

// One way to call a command whose arguments depend on each other, which the
// parser's usage line cannot say: its arguments in the help's notation
// ("--all [-t FORMAT] CARD [DIR]") and, when the help shows it, what it does.
struct UsageForm {
    std::string_view arguments;
    std::string_view what;
};

// The forms of `sub`, in order, for the manual page's synopsis; an option no
// form names belongs to the first. Those with a `what` are shown after the
// options in the command's help, one a line: "  quorvix export FORM   what".
void add_usage_forms(CLI::App& sub, std::initializer_list<UsageForm> forms);

// A check of the parsed arguments as a whole, run after the parse: the text
// of a usage error, or nothing.
void add_usage_check(CLI::App& sub, std::function<std::optional<std::string>()> check);

// A flag that takes no value ("--json=false" is refused, as every flag's).
void add_flag(CLI::App& sub, const char* names, bool& into, const std::string& help);

// An option whose value is one of `choices`, shown as TYPE:{a,b}.
void add_choice(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                const char* type_name, std::vector<std::string> choices);

// An option whose value, when given, is one of `choices`, shown as
// TYPE:{1,2}.
void add_choice(CLI::App& sub, const char* names, std::optional<int>& into, const std::string& help,
                const char* type_name, std::vector<int> choices);

// An option whose value, when given, is a whole number above 0; the shells
// offer `offered`.
void add_positive_number(CLI::App& sub, const char* names, std::optional<unsigned>& into,
                         const std::string& help, const char* type_name,
                         std::vector<std::string> offered);

// An option whose value is any text, of `kind`; `given` says after the parse
// whether it was given (an empty value included).
void add_text_option(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                     const char* type_name, bool& given, ValueKind kind = ValueKind::Text);

// An option whose value is a whole number from `low` to `high`; the shells
// offer `offered`.
void add_number(CLI::App& sub, const char* names, std::size_t& into, const std::string& help,
                const char* type_name, std::size_t low, std::size_t high,
                std::vector<std::string> offered = {});

// A format a command writes, as its table of writers lists it: the name -t
// takes, and the extensions of the file names that say it.
struct FormatRow {
    std::string name;
    std::string extensions;  // lower case, without dots, one space between
};

// -t/--to FORMAT into `into`, which stays empty when the option is not given:
// the name of one of `rows`, or one of its extensions, without regard to case
// (`-t VMP`, `-t mcd` for raw); `into` receives the row's name. The help reads
// "{what}: raw, gme, vgs, vmp or mcx (default: the one {output}'s name says,
// else raw)", the first row being the default; any other value is a usage
// error.
void add_format_choice(CLI::App& sub, std::string& into, std::vector<FormatRow> rows,
                       std::string_view what, std::string_view output);

// add_format_choice for the formats a command writes (format rows, each
// with the name -t/--to takes, `written_as`, and its `extensions`, the
// default first): create, convert, export and read-card take their formats
// so.
template <class Rows>
void add_format_option(CLI::App& sub, std::string& into, const Rows& rows, std::string_view what,
                       std::string_view output) {
    std::vector<FormatRow> names;
    for (const auto* row : rows)
        names.push_back({std::string(row->written_as), std::string(row->extensions)});
    add_format_choice(sub, into, std::move(names), what, output);
}

// Whether `extensions`, as a writer row lists them, holds `extension`.
[[nodiscard]] bool lists_extension(std::string_view extensions, std::string_view extension);

// `path`'s extension in lower case, without its dot ("" for none).
[[nodiscard]] std::string extension_of(const std::filesystem::path& path);

// The format `output`'s name says, whether a card's or a save's: the name of
// the writer, among every card and save writer, whose extensions hold its
// extension; "" when none does.
[[nodiscard]] std::string_view format_said_by(const std::filesystem::path& output);

// The format written into `output`, and the warning when its name says
// another: `given` (-t, a row's name) when not empty, else the row of `rows`
// the output's name says, else the first row, the default.
struct OutputFormat {
    std::string_view name;
    std::vector<std::string> warnings;
};

[[nodiscard]] OutputFormat output_format_named(std::string_view chosen,
                                               const std::filesystem::path& output);

template <class Rows>
[[nodiscard]] OutputFormat output_format(const Rows& rows, std::string_view given,
                                         const std::filesystem::path& output) {
    std::string_view chosen = given.empty() ? (*std::ranges::begin(rows))->written_as : given;
    if (given.empty()) {
        const std::string extension = extension_of(output);
        for (const auto* row : rows) {
            if (lists_extension(row->extensions, extension)) chosen = row->written_as;
        }
    }
    return output_format_named(chosen, output);
}

// The parser hands everything after "--" back to the program level once a
// subcommand's positionals have their minimum count. An optional positional
// after them that never receives a value, the marker guard, keeps the words
// with the subcommand; the help leaves it out.
void add_marker_guard(CLI::App& sub);

[[nodiscard]] bool is_marker_guard(const CLI::Option* opt);

// The whole command line of `program` as JSON: its options, and each command
// with its about text, its options (names, help, the value's name and kind,
// the values it takes or the shells offer), its positionals (name, help,
// kind, whether required, whether it takes many) and its usage forms. The
// shell completions and the manual page are written from it
// (tools/make_completions.py, tools/make_manual.py).
[[nodiscard]] std::string describe(const CLI::App& program);

}  // namespace quorvix::commands
