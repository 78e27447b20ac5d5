#include "commands/arguments.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <ranges>
#include <utility>

#include "os.h"
#include "ps1/containers.h"
#include "ps1/save_file.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

constexpr char kMarkerGuard[] = "marker-guard";

std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

template <class Rows>
std::string_view said_by(const Rows& rows, std::string_view extension) {
    for (const auto& row : rows) {
        if (lists_extension(row.extensions, extension)) return row.name;
    }
    return {};
}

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

void add_format_choice(CLI::App& sub, std::string& into, std::vector<FormatRow> rows,
                       std::string_view what, std::string_view output) {
    const std::string fallback = rows.front().name;
    std::string help(what);
    std::string set = "{";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        help += i == 0 ? ": " : i + 1 == rows.size() ? " or " : ", ";
        help += rows[i].name;
        set += (i == 0 ? "" : ",") + rows[i].name;
    }
    set += "}";
    help += fmt::format(" (default: the one {}'s name says, else {})", output, fallback);
    CLI::Validator choice(
        [rows = std::move(rows), set](std::string& value) -> std::string {
            const std::string word = lower_case(value);
            for (const FormatRow& row : rows) {
                if (word == row.name || lists_extension(row.extensions, word)) {
                    value = row.name;
                    return {};
                }
            }
            return value + " not in " + set;
        },
        set);
    sub.add_option("-t,--to", into, help)->type_name("FORMAT")->transform(std::move(choice));
}

bool lists_extension(std::string_view extensions, std::string_view extension) {
    if (extension.empty()) return false;
    return std::ranges::any_of(std::views::split(extensions, ' '), [extension](const auto& word) {
        return std::string_view(word.begin(), word.end()) == extension;
    });
}

std::string extension_of(const fs::path& path) {
    const std::string extension = os::path_string(path.extension());
    return lower_case(extension.empty() ? extension : extension.substr(1));
}

std::string_view format_said_by(const fs::path& output) {
    const std::string extension = extension_of(output);
    const std::string_view card = said_by(ps1::card_writers(), extension);
    return card.empty() ? said_by(ps1::save_writers(), extension) : card;
}

OutputFormat output_format_named(std::string_view chosen, const fs::path& output) {
    OutputFormat out{chosen, {}};
    const std::string_view said = format_said_by(output);
    if (!said.empty() && said != chosen) {
        out.warnings.push_back(fmt::format("writing {} into {}, whose name says {}", chosen,
                                           display_path(output), said));
    }
    return out;
}

void add_marker_guard(CLI::App& sub) { sub.add_option(kMarkerGuard); }

bool is_marker_guard(const CLI::Option* opt) {
    return opt->get_positional() && opt->get_name() == kMarkerGuard;
}

}  // namespace quorvix::commands
