#pragma once

// What the commands' definitions on the parser share. The parser library is
// included by this module's source and the entry point's alone: its header
// gives every file that includes it static objects of its own, built at
// every start of the program.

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

#include <string>
#include <string_view>
#include <vector>

#include <string>
#include <vector>

#include "ps1/containers.h"

namespace quorvix::commands {

// A required positional argument with its value name and no help text of its
// own. The value type already shows in the name, so the help omits it.
void add_positional(CLI::App& sub, const char* value_name, std::string& into);
void add_positional(CLI::App& sub, const char* value_name, std::vector<std::string>& into);

// An optional last positional; an empty value is a usage error.
void add_optional_positional(CLI::App& sub, const char* value_name, std::string& into);

// An optional positional with help text of its own; `given` says after the
// parse whether it had a value.
void add_optional_positional(CLI::App& sub, const char* value_name, std::string& into,
                             const std::string& help, bool& given);

// Text shown after the options in the command's help.
void add_footer(CLI::App& sub, const std::string& footer);

// A check of the parsed arguments as a whole, run after the parse: the text
// of a usage error, or nothing.
void add_usage_check(CLI::App& sub, std::function<std::optional<std::string>()> check);

// A flag that takes no value ("--json=false" is refused, as every flag's).
void add_flag(CLI::App& sub, const char* names, bool& into, const std::string& help);

// An option whose value is one of `choices`, shown as TYPE:{a,b}.
void add_choice(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                const char* type_name, std::vector<std::string> choices);

// An option whose value is any text; `given` says after the parse whether it
// was given (an empty value included).
void add_text_option(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                     const char* type_name, bool& given);

// An option whose value is a whole number from `low` to `high`.
void add_number(CLI::App& sub, const char* names, std::size_t& into, const std::string& help,
                const char* type_name, std::size_t low, std::size_t high);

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

// add_format_choice for a table of writers (each with a `name` and its
// `extensions`, the default first): create, convert, export and read-card
// take their formats so.
template <class Rows>
void add_format_option(CLI::App& sub, std::string& into, const Rows& rows, std::string_view what,
                       std::string_view output) {
    std::vector<FormatRow> names;
    for (const auto& row : rows)
        names.push_back({std::string(row.name), std::string(row.extensions)});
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
    std::string_view chosen = given.empty() ? std::ranges::begin(rows)->name : given;
    if (given.empty()) {
        const std::string extension = extension_of(output);
        for (const auto& row : rows) {
            if (lists_extension(row.extensions, extension)) chosen = row.name;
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

}  // namespace quorvix::commands
