/*
 * Wraps the option parser so that each command definition feeds three things: parsing, the help
 * text and a JSON description of the command line. Commands are created through add_command, whose
 * subclass of the parser's App also holds value kinds, offered values and usage forms; the add_
 * helpers fill these while defining arguments. After all definitions are made, describe walks the
 * program and its subcommands and joins the parser's own data with those notes. Fixed value sets
 * are read back from the type text that the help shows. The extension helpers serve both the
 * format option and the choice of an output format.
 */
#include "commands/arguments.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <ranges>
#include <utility>

#include "os.h"
#include "ps1/card_file.h"
#include "ps1/save_file.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

constexpr char kMarkerGuard[] = "marker-guard";

using Json = nlohmann::ordered_json;

// What note_value records for one argument. The offered values are suggestions for the
// description; nothing checks a typed value against them.
struct ValueNotes {
    ValueKind kind = ValueKind::Text;
    std::vector<std::string> offered;
};

// A command's definition with what the parser does not keep.
class DescribedCommand final : public CLI::App {
  public:
    // The parser's constructor for a subcommand: it inherits the program's
    // settings (help flag, formatter, option style) as add_subcommand gives
    // them.
    DescribedCommand(std::string about, std::string name, CLI::App* program)
        : CLI::App(std::move(about), std::move(name), program) {}

    // Keyed by the option's address, which stays valid because the parser allocates each option
    // separately and the App owns it. An argument without an entry is described as plain text.
    std::map<const CLI::Option*, ValueNotes> notes;
    std::vector<std::string> forms;
};

// These strings are the "kind" values in the JSON, so changing one changes what readers of the
// description see.
const char* kind_name(ValueKind kind) {
    switch (kind) {
        case ValueKind::Text:
            return "text";
        case ValueKind::Card:
            return "card";
        case ValueKind::Save:
            return "save";
        case ValueKind::File:
            return "file";
        case ValueKind::Dir:
            return "dir";
        case ValueKind::Port:
            return "port";
        case ValueKind::Command:
            return "command";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // still warn about an enumerator left out of the switch.
    return "text";
}

// The help shows an option's value as NAME, followed by ":" and the text of
// each check on it; a fixed set of values shows as "{a,b,c}".
std::pair<std::string, std::vector<std::string>> value_name_and_choices(const CLI::Option& opt) {
    const std::string shown = opt.get_type_name();
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Cuts the text at each colon: "FORMAT:{raw,gme}" becomes "FORMAT" and "{raw,gme}". A text
    // without a colon gives one part, the name alone. A choice must not hold a colon or a comma,
    // or it would be cut in two here or below.
    for (std::size_t colon = shown.find(':'); colon != std::string::npos;
         colon = shown.find(':', start)) {
        parts.push_back(shown.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(shown.substr(start));
    std::vector<std::string> choices;
    // Starts at 1 because part 0 is the value's name. Check texts without surrounding braces, such
    // as that of a number range, are skipped, so they yield no choices.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.size() < 2 || part.front() != '{' || part.back() != '}') continue;
        std::size_t from = 1;
        for (std::size_t comma = part.find(',', from); comma != std::string::npos;
             comma = part.find(',', from)) {
            choices.push_back(part.substr(from, comma - from));
            from = comma + 1;
        }
        // The last choice has no comma after it, so it runs up to the closing brace. For
        // "{raw,gme}" the loop adds "raw" and leaves from at 5; the size is 9, so this takes 9 - 1
        // - 5 = 3 characters, "gme".
        choices.push_back(part.substr(from, part.size() - 1 - from));
    }
    return {parts.front(), std::move(choices)};
}

// Only the first name is kept: an option defined as "-t,--to" gives "t" as its short and "to" as
// its long name, and one with no short name gives null.
Json name_or_null(const std::vector<std::string>& names) {
    return names.empty() ? Json(nullptr) : Json(names.front());
}

Json describe_option(const CLI::App& app, const CLI::Option& opt, const ValueNotes* notes) {
    Json out = Json::object();
    out["short"] = name_or_null(opt.get_snames());
    out["long"] = name_or_null(opt.get_lnames());
    out["description"] = opt.get_description();
    if (&opt == app.get_help_ptr()) out["role"] = "help";
    if (&opt == app.get_version_ptr()) out["role"] = "version";
    // A maximum of zero values marks a flag. Its "value" is null, so a reader can tell it from an
    // option that takes text.
    if (opt.get_expected_max() == 0) {
        out["value"] = nullptr;
        return out;
    }
    auto [name, choices] = value_name_and_choices(opt);
    Json value = Json::object();
    value["name"] = name;
    value["kind"] = kind_name(notes ? notes->kind : ValueKind::Text);
    value["fixed"] = !choices.empty();
    // Choices enforced by a check win over offered ones. An option shown as FORMAT:{raw,gme} gets
    // fixed true and those two values; one with only a range check gets fixed false and whatever
    // note_value recorded, or an empty list without a note.
    value["values"] = choices.empty() && notes ? notes->offered : choices;
    out["value"] = std::move(value);
    return out;
}

Json describe_positional(const CLI::Option& opt, const ValueNotes* notes) {
    Json out = Json::object();
    out["name"] = opt.get_name();
    out["description"] = opt.get_description();
    out["kind"] = kind_name(notes ? notes->kind : ValueKind::Text);
    out["required"] = opt.get_required();
    // A positional bound to a vector accepts more than one value, one bound to a single string at
    // most one.
    out["many"] = opt.get_expected_max() > 1;
    return out;
}

Json describe_app(const CLI::App& app) {
    // The cast gives null for an App not made by add_command, such as the program itself. It is
    // then described without notes and with an empty list of forms.
    const auto* described = dynamic_cast<const DescribedCommand*>(&app);
    const auto notes_of = [&](const CLI::Option* opt) -> const ValueNotes* {
        if (!described) return nullptr;
        auto found = described->notes.find(opt);
        return found == described->notes.end() ? nullptr : &found->second;
    };
    Json out = Json::object();
    out["name"] = app.get_name();
    out["description"] = app.get_description();
    Json options = Json::array();
    Json positionals = Json::array();
    for (const CLI::Option* opt : app.get_options()) {
        if (is_marker_guard(opt)) continue;
        if (opt->get_positional()) {
            positionals.push_back(describe_positional(*opt, notes_of(opt)));
        } else {
            options.push_back(describe_option(app, *opt, notes_of(opt)));
        }
    }
    out["options"] = std::move(options);
    out["positionals"] = std::move(positionals);
    out["forms"] = described ? described->forms : std::vector<std::string>{};
    return out;
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through unchanged.
std::string lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The first matching row wins. The result is a view of the row's own name, so it does not depend
// on the lifetime of the extension passed in.
template <class Rows>
std::string_view said_by(const Rows& rows, std::string_view extension) {
    for (const auto* row : rows) {
        if (lists_extension(row->extensions, extension)) return row->written_as;
    }
    return {};
}

}  // namespace

// The program shares ownership of the new command, so the reference is valid as long as the
// program keeps it. The parser throws if the name clashes with an existing subcommand.
CLI::App& add_command(CLI::App& program, std::string name, std::string about) {
    return *program.add_subcommand(
        std::make_shared<DescribedCommand>(std::move(about), std::move(name), &program));
}

// Does nothing when the subcommand was not made by add_command. A second note for the same
// argument replaces the first.
void note_value(CLI::App& sub, const CLI::Option& arg, ValueKind kind,
                std::vector<std::string> offered) {
    if (auto* described = dynamic_cast<DescribedCommand*>(&sub)) {
        described->notes[&arg] = ValueNotes{kind, std::move(offered)};
    }
}

// A name without leading dashes makes the parser treat the option as positional. The parser keeps
// a reference to the target, which must outlive the parse.
void add_positional(CLI::App& sub, const char* value_name, ValueKind kind, std::string& into,
                    const std::string& help) {
    note_value(sub, *sub.add_option(value_name, into, help)->required()->type_name(""), kind);
}

void add_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                    std::vector<std::string>& into, const std::string& help) {
    note_value(sub, *sub.add_option(value_name, into, help)->required()->type_name(""), kind);
}

void add_optional_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                             std::string& into, const std::string& help) {
    const std::string message = std::string(value_name) + " must not be empty";
    const CLI::Option* opt = sub.add_option(value_name, into, help)
                                 ->type_name("")
                                 ->check([message](const std::string& value) {
                                     // A non-empty return is the parser's error text, an empty one
                                     // means success. The check runs only on a value that was
                                     // given, so leaving the argument out is no error. The message
                                     // is captured by value because the check outlives this call.
                                     return value.empty() ? message : std::string();
                                 });
    note_value(sub, *opt, kind);
}

void add_optional_positional(CLI::App& sub, const char* value_name, ValueKind kind,
                             std::string& into, const std::string& help, bool& given) {
    // The callback only sets the variable to true, so the caller must start it at false and keep
    // it alive through the parse. An empty value counts as given.
    const CLI::Option* opt =
        sub.add_option(value_name, into, help)->type_name("")->each([&given](const std::string&) {
            given = true;
        });
    note_value(sub, *opt, kind);
}

void add_usage_forms(CLI::App& sub, std::initializer_list<UsageForm> forms) {
    std::size_t width = 0;
    for (const UsageForm& form : forms) {
        // Only forms shown in the help set the column width. With "CARD" and "--all CARD" the
        // width is 10, so "CARD" is padded with six spaces before the three that separate the
        // columns.
        if (!form.what.empty()) width = std::max(width, form.arguments.size());
    }
    std::string footer;
    for (const UsageForm& form : forms) {
        if (form.what.empty()) continue;
        if (!footer.empty()) footer += '\n';
        footer += fmt::format("  {} {} {:<{}}   {}", sub.get_parent()->get_name(), sub.get_name(),
                              form.arguments, width, form.what);
    }
    if (!footer.empty()) sub.footer(footer);
    if (auto* described = dynamic_cast<DescribedCommand*>(&sub)) {
        // Every form is kept for the description, including those without an explanation that the
        // footer skips.
        for (const UsageForm& form : forms) described->forms.emplace_back(form.arguments);
    }
}

// The parser holds one such callback for a subcommand, so a second call replaces the first check.
// The error is thrown out of the parse like the parser's own errors, with the exit code used for
// unexpected arguments.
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

void add_choice(CLI::App& sub, const char* names, std::optional<int>& into, const std::string& help,
                const char* type_name, std::vector<int> choices) {
    sub.add_option(names, into, help)
        ->type_name(type_name)
        ->check(CLI::IsMember(std::move(choices)));
}

void add_positive_number(CLI::App& sub, const char* names, std::optional<unsigned>& into,
                         const std::string& help, const char* type_name,
                         std::vector<std::string> offered) {
    const CLI::Option* opt =
        sub.add_option(names, into, help)->type_name(type_name)->check(CLI::PositiveNumber);
    note_value(sub, *opt, ValueKind::Text, std::move(offered));
}

void add_text_option(CLI::App& sub, const char* names, std::string& into, const std::string& help,
                     const char* type_name, bool& given, ValueKind kind) {
    const CLI::Option* opt =
        sub.add_option(names, into, help)->type_name(type_name)->each([&given](const std::string&) {
            given = true;
        });
    note_value(sub, *opt, kind);
}

// Both bounds are accepted values.
void add_number(CLI::App& sub, const char* names, std::size_t& into, const std::string& help,
                const char* type_name, std::size_t low, std::size_t high,
                std::vector<std::string> offered) {
    const CLI::Option* opt =
        sub.add_option(names, into, help)->type_name(type_name)->check(CLI::Range(low, high));
    note_value(sub, *opt, ValueKind::Text, std::move(offered));
}

void add_format_choice(CLI::App& sub, std::string& into, std::vector<FormatRow> rows,
                       std::string_view what, std::string_view output) {
    // There must be at least one row. The name is copied, as the rows are moved into the validator
    // further down.
    const std::string fallback = rows.front().name;
    std::string help(what);
    std::string set = "{";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The separator depends on the position: raw, gme and vgs read ": raw, gme or vgs", and a
        // single row gets just the colon.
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
                // The typed word is lowered first, so row names and extensions must be lower case
                // to match. Rows are tried in order and the first match wins. If the raw row lists
                // mcd, "MCD" is rewritten to "raw", so later code sees only row names.
                if (word == row.name || lists_extension(row.extensions, word)) {
                    value = row.name;
                    return {};
                }
            }
            return value + " not in " + set;
        },
        set);
    // A transform may rewrite the value before it is stored, which a plain check is not meant to
    // do. The set given as the validator's description appears after FORMAT in the help, where
    // value_name_and_choices finds it.
    sub.add_option("-t,--to", into, help)->type_name("FORMAT")->transform(std::move(choice));
}

// Compares whole words: "mc" does not match "mcd". An empty extension matches nothing, so a file
// name without one never selects a format.
bool lists_extension(std::string_view extensions, std::string_view extension) {
    if (extension.empty()) return false;
    return std::ranges::any_of(std::views::split(extensions, ' '), [extension](const auto& word) {
        return std::string_view(word.begin(), word.end()) == extension;
    });
}

std::string extension_of(const fs::path& path) {
    const std::string extension = os::path_string(path.extension());
    // The empty case is tested first because substr(1) on an empty string throws. "A.MCD" gives
    // "mcd", and a name ending in a dot gives an empty string.
    return lower_case(extension.empty() ? extension : extension.substr(1));
}

std::string_view format_said_by(const fs::path& output) {
    const std::string extension = extension_of(output);
    // Card writers are asked first, so an extension listed by both kinds of writer names the card
    // format.
    const std::string_view card = said_by(ps1::card_writers(), extension);
    return card.empty() ? said_by(ps1::save_writers(), extension) : card;
}

OutputFormat output_format_named(std::string_view chosen, const fs::path& output) {
    // The result holds a view of the chosen name, not a copy, so the text behind it must outlive
    // the result.
    OutputFormat out{chosen, {}};
    const std::string_view said = format_said_by(output);
    // An extension that no writer lists gives no warning; only a name that says a different format
    // does. The chosen format stays in force either way.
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

std::string describe(const CLI::App& program) {
    Json out = describe_app(program);
    // The top level carries only options and commands, so the two keys that describe_app writes
    // for every App are dropped.
    out.erase("positionals");
    out.erase("forms");
    Json commands = Json::array();
    // The filter that accepts everything is needed: without one, the parser returns only the
    // subcommands met in the last parse.
    for (const CLI::App* sub : program.get_subcommands([](const CLI::App*) { return true; })) {
        commands.push_back(describe_app(*sub));
    }
    out["commands"] = std::move(commands);
    return out.dump(2) + "\n";
}

}  // namespace quorvix::commands
