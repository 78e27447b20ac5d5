#pragma once

// What the commands' definitions on the parser share.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "ps1/containers.h"

namespace quorvix::commands {

// A required positional argument with its value name and no help text of its
// own. The value type already shows in the name, so the help omits it.
template <class T>
void add_positional(CLI::App& sub, const char* value_name, T& into) {
    sub.add_option(value_name, into)->required()->type_name("");
}

// -t/--to FORMAT: one of the containers of ps1::card_writers().
inline void add_format_option(CLI::App& sub, std::string& into) {
    std::vector<std::string> names;
    for (const ps1::CardWriter& w : ps1::card_writers()) names.emplace_back(w.name);
    sub.add_option("-t,--to", into, "Container to write: raw (default), gme, vgs, vmp or mcx")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(names));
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
