#include "commands/arguments.h"

#include <CLI/CLI.hpp>

#include <utility>

namespace quorvix::commands {

namespace {

constexpr char kMarkerGuard[] = "marker-guard";

}  // namespace

void add_positional(CLI::App& sub, const char* value_name, std::string& into) {
    sub.add_option(value_name, into)->required()->type_name("");
}

void add_positional(CLI::App& sub, const char* value_name, std::vector<std::string>& into) {
    sub.add_option(value_name, into)->required()->type_name("");
}

void add_optional_positional(CLI::App& sub, const char* value_name, std::string& into) {
    const std::string message = std::string(value_name) + " must not be empty";
    sub.add_option(value_name, into)->type_name("")->check([message](const std::string& value) {
        return value.empty() ? message : std::string();
    });
}

void add_optional_positional(CLI::App& sub, const char* value_name, std::string& into,
                             const std::string& help, bool& given) {
    sub.add_option(value_name, into, help)->type_name("")->each([&given](const std::string&) {
        given = true;
    });
}

void add_footer(CLI::App& sub, const std::string& footer) { sub.footer(footer); }

void add_usage_check(CLI::App& sub, std::function<std::optional<std::string>()> check) {
    sub.callback([check = std::move(check)] {
        if (std::optional<std::string> error = check()) {
            throw CLI::ParseError(*error, CLI::ExitCodes::ExtrasError);
        }
    });
}

void add_flag(CLI::App& sub, const char* names, bool& into, const std::string& help) {
    sub.add_flag(names, into, help)->disable_flag_override();
}

void add_choice(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                const char* type_name, std::vector<std::string> choices) {
    sub.add_option(names, into, help)
        ->type_name(type_name)
        ->check(CLI::IsMember(std::move(choices)));
}

void add_text_option(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                     const char* type_name, bool& given) {
    sub.add_option(names, into, help)->type_name(type_name)->each([&given](const std::string&) {
        given = true;
    });
}

void add_number(CLI::App& sub, const char* names, std::size_t& into, const std::string& help,
                const char* type_name, std::size_t low, std::size_t high) {
    sub.add_option(names, into, help)->type_name(type_name)->check(CLI::Range(low, high));
}

void add_marker_guard(CLI::App& sub) { sub.add_option(kMarkerGuard); }

bool is_marker_guard(const CLI::Option* opt) {
    return opt->get_positional() && opt->get_name() == kMarkerGuard;
}

}  // namespace quorvix::commands
