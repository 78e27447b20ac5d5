#pragma once

// What the commands' definitions on the parser share. The parser library is
// included by this module's source and the entry point's alone: its header
// gives every file that includes it static objects of its own, built at
// every start of the program.

#include <cstddef>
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

// -t/--to FORMAT: the name of one of `rows` (a table of writers, each with a
// `name`), into `into`, whose value on entry is the default. The help reads
// "{what}: raw (default), gme, vgs, vmp or mcx"; any other name is a usage
// error. create, convert and export take their formats so.
template <class Rows>
void add_format_option(CLI::App& sub, std::string& into, const Rows& rows, std::string_view what) {
    std::vector<std::string> names;
    for (const auto& row : rows) names.emplace_back(row.name);
    std::string help(what);
    for (std::size_t i = 0; i < names.size(); ++i) {
        help += i == 0 ? ": " : i + 1 == names.size() ? " or " : ", ";
        help += names[i];
        if (names[i] == into) help += " (default)";
    }
    add_choice(sub, "-t,--to", into, help, "FORMAT", std::move(names));
}

// The parser hands everything after "--" back to the program level once a
// subcommand's positionals have their minimum count. An optional positional
// after them that never receives a value, the marker guard, keeps the words
// with the subcommand; the help leaves it out.
void add_marker_guard(CLI::App& sub);

[[nodiscard]] bool is_marker_guard(const CLI::Option* opt);

}  // namespace quorvix::commands
