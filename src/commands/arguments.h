#pragma once

// What the commands' definitions on the parser share.

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quorvix::commands {

// A required positional argument with its value name and no help text of its
// own. The value type already shows in the name, so the help omits it.
template <class T>
void add_positional(CLI::App& sub, const char* value_name, T& into) {
    sub.add_option(value_name, into)->required()->type_name("");
}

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
    sub.add_option("-t,--to", into, help)->type_name("FORMAT")->check(CLI::IsMember(names));
}

// The parser hands everything after "--" back to the program level once a
// subcommand's positionals have their minimum count. An optional positional
// after them that never receives a value, the marker guard, keeps the words
// with the subcommand; the help leaves it out.
inline constexpr char kMarkerGuard[] = "marker-guard";

inline void add_marker_guard(CLI::App& sub) { sub.add_option(kMarkerGuard); }

[[nodiscard]] inline bool is_marker_guard(const CLI::Option* opt) {
    return opt->get_positional() && opt->get_name() == kMarkerGuard;
}

}  // namespace quorvix::commands
