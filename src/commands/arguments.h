#pragma once

// What the commands' definitions on the parser share. The parser library is
// included by this module's source and the entry point's alone: its header
// gives every file that includes it static objects of its own, built at
// every start of the program.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace quorvix::commands {

// A required positional argument with its value name and no help text of its
// own. The value type already shows in the name, so the help omits it.
void add_positional(CLI::App& sub, const char* value_name, std::string& into);
void add_positional(CLI::App& sub, const char* value_name, std::vector<std::string>& into);

// An optional last positional; an empty value is a usage error.
void add_optional_positional(CLI::App& sub, const char* value_name, std::string& into);

// A flag that takes no value ("--json=false" is refused, as every flag's).
void add_flag(CLI::App& sub, const char* names, bool& into, const std::string& help);

// An option whose value is one of `choices`, shown as TYPE:{a,b}.
void add_choice(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                const char* type_name, std::vector<std::string> choices);

// An option whose value is a whole number from `low` to `high`.
void add_number(CLI::App& sub, const char* names, std::size_t& into, const std::string& help,
                const char* type_name, std::size_t low, std::size_t high);

// The parser hands everything after "--" back to the program level once a
// subcommand's positionals have their minimum count. An optional positional
// after them that never receives a value, the marker guard, keeps the words
// with the subcommand; the help leaves it out.
void add_marker_guard(CLI::App& sub);

[[nodiscard]] bool is_marker_guard(const CLI::Option* opt);

}  // namespace quorvix::commands
