#include "cli.h"

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/arguments.h"
#include "commands/complete_saves.h"
#include "on_demand.h"
#include "os.h"
#include "text.h"

namespace quorvix {

namespace {

constexpr char kAbout[] =
    "QUORVIX: PS1 memory cards (raw .srm/.mcd/.mcr, DexDrive .gme, VGS .mem/.vgs, .psx, PSP/Vita "
    ".VMP, PocketStation .mcx) and single saves (.mcs, raw, .psx/.mcb/.pda, PS3 .PSV)";
constexpr char kHelpAbout[] = "Print this message or the help of the given subcommand";
constexpr char kHelpTopic[] = "Command to describe";
constexpr std::size_t kMostEdits = 2;
// Prints the description of the whole command line (commands::describe); not
// in the help, as it is for the tools that write the completions and the
// manual page.
constexpr std::string_view kDescribeOption = "--describe-cli";
// "--complete-saves CARD" prints the saves of CARD as the shell completions
// offer them (commands::complete_saves); not in the help either.
constexpr std::string_view kCompleteSavesOption = "--complete-saves";

// The help leaves out the marker guard (commands/arguments.h).
class Formatter : public CLI::Formatter {
  public:
    std::string make_option_usage(const CLI::Option* opt) const override {
        if (commands::is_marker_guard(opt)) return "";
        return CLI::Formatter::make_option_usage(opt);
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        // The guard's empty usage leaves a space before the line end.
        if (std::size_t at = usage.find(" \n"); at != std::string::npos) usage.erase(at, 1);
        return usage;
    }

    std::string make_positionals(const CLI::App* app) const override {
        std::vector<const CLI::Option*> opts = app->get_options([](const CLI::Option* opt) {
            return opt->get_positional() && !commands::is_marker_guard(opt);
        });
        if (opts.empty()) return "";
        return make_group(get_label("Positionals"), true, opts);
    }
};

// Formats a usage error found after parsing the way the parser formats its
// own, against a freshly built definition.
ParseExit late_usage_error(const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    (void)Cli::command()->app().exit(error, out, err);
    return ParseExit{kExitUsage, out.str(), err.str()};
}

// The usage error of a word that names no command, with the command it most
// likely meant: "the subcommand 'lst' wasn't recognized", "did you mean list?".
ParseExit unrecognized_command(std::string_view word) {
    std::string message = fmt::format("the subcommand '{}' wasn't recognized", word);
    if (std::optional<std::string_view> meant = nearest_command(word)) {
        message += fmt::format("\ndid you mean {}?", *meant);
    }
    return late_usage_error(CLI::ParseError(message, CLI::ExitCodes::ExtrasError));
}

// True when `word` is the name of a command of the table, or "help".
bool names_command(std::string_view word) {
    bool found = word == "help";
    std::apply([&](const auto&... entries) { ((found = found || word == entries.name), ...); },
               kCommandTable);
    return found;
}

// The parser lets "--name=" and "--name=true" through as the flag's own
// value even where a flag takes none at all (install's --new); this finds
// such a flag of `sub` given so among the options, the words before "--".
std::optional<CLI::ArgumentMismatch> flag_given_a_value(const CLI::App& sub, int argc,
                                                        const char* const* argv) {
    for (const CLI::Option* opt : sub.get_options()) {
        if (!opt->get_disable_flag_override()) continue;
        for (const std::string& name : opt->get_lnames()) {
            for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
                if (std::string_view(argv[i]).starts_with("--" + name + "=")) {
                    return CLI::ArgumentMismatch::FlagOverride(name);
                }
            }
        }
    }
    return std::nullopt;
}

// Writes and flushes `text`; false when the stream refused it.
bool write_all(std::FILE* stream, std::string_view text) {
    if (text.empty()) return true;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

int report_failure(const Error& error) {
    (void)write_all(stderr, "Error: " + error.report() + "\n");
    return kExitFailure;
}

ParseOutcome parse_arguments(int argc, char** argv) {
    if (std::optional<Commands> plain = parse_plain_files(argc, argv)) return std::move(*plain);
    // The definition is released before the command runs.
    return Cli::for_arguments(argc, argv)->parse(argc, argv);
}

int parse_and_run(int argc, char** argv) {
    ParseOutcome outcome = parse_arguments(argc, argv);
    if (const ParseExit* exit = std::get_if<ParseExit>(&outcome)) {
        // Help and version text that cannot be written is a failed command,
        // as a listing that cannot be written is.
        errno = 0;
        if (!write_all(stdout, exit->out)) {
            const int errnum = errno != 0 ? errno : EIO;
            std::clearerr(stdout);
            return report_failure(Error(os::error_text(errnum)).context("writing standard output"));
        }
        (void)write_all(stderr, exit->err);
        return exit->status;
    }

    Result<int> status = dispatch(std::get<Commands>(outcome));
    if (!status) return report_failure(status.error());
    return *status;
}

}  // namespace

Cli::Cli(std::optional<std::string_view> only)
    : app_(std::make_unique<CLI::App>(kAbout, kProgramName)) {
    CLI::App& app = *app_;
    app.formatter(std::make_shared<Formatter>());  // inherited by the subcommands
    // On Windows the parser would take "/name" for an option; there it is a
    // path from the root of the current drive. Inherited as well.
    app.allow_windows_style_options(false);
    // The subcommands inherit the help flag, not this one.
    app.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kProgramVersion));
    app.require_subcommand(1);

    // Row by row: the subcommand, and its arguments bound to the row's command.
    std::size_t row = 0;
    auto define_row = [&]<class Command>(const CommandRow<Command>& entry) {
        if (!only || *only == entry.name) {
            CLI::App& sub =
                commands::add_command(app, std::string(entry.name), std::string(entry.about));
            entry.define(sub, parsed_[row].emplace<Command>());
            subcommands_[row] = &sub;
        }
        ++row;
    };
    std::apply([&](const auto&... entries) { (define_row(entries), ...); }, kCommandTable);

    if (only) return;
    CLI::App& help = commands::add_command(app, "help", kHelpAbout);
    commands::note_value(help,
                         *help.add_option("SUBCOMMAND", help_topic_, kHelpTopic)->type_name(""),
                         commands::ValueKind::Command);
}

Cli::~Cli() = default;

std::unique_ptr<Cli> Cli::command() { return std::make_unique<Cli>(); }

std::unique_ptr<Cli> Cli::for_arguments(int argc, const char* const* argv) {
    if (argc < 2 || std::string_view(argv[1]) == "help" || !names_command(argv[1])) {
        return command();
    }
    for (int i = 2; i < argc; ++i) {
        if (names_command(argv[i])) return command();
    }
    return std::make_unique<Cli>(std::string_view(argv[1]));
}

ParseOutcome Cli::parse(int argc, const char* const* argv) {
    if (argc <= 1) return ParseExit{kExitUsage, "", app_->help()};
    if (argc == 2 && argv[1] == kDescribeOption) {
        return ParseExit{kExitSuccess, commands::describe(*app_), ""};
    }
    if (argc == 3 && argv[1] == kCompleteSavesOption) {
        return ParseExit{kExitSuccess, commands::complete_saves(argv[2]), ""};
    }

    // The parser takes bytes as they come; text it cannot show faithfully
    // must not reach a handler as a path or a save name.
    for (int i = 1; i < argc; ++i) {
        if (!text::is_valid_utf8(argv[i])) {
            return late_usage_error(CLI::ParseError(
                fmt::format("argument {} is not valid UTF-8", i), CLI::ExitCodes::ConversionError));
        }
    }

    try {
        app_->parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Words the program level could not place come before any subcommand
        // error, but the parser reports them last or not at all (it only says
        // that a subcommand is required).
        std::vector<std::string> unknown = app_->remaining();
        if (e.get_exit_code() != 0 && !unknown.empty()) {
            if (unknown.front().starts_with('-')) {
                return late_usage_error(CLI::ExtrasError({unknown.front()}));
            }
            return unrecognized_command(unknown.front());
        }
        std::ostringstream out;
        std::ostringstream err;
        int status = app_->exit(e, out, err);
        return ParseExit{status == 0 ? kExitSuccess : kExitUsage, out.str(), err.str()};
    }

    std::vector<CLI::App*> selected = app_->get_subcommands();
    if (selected.empty()) {
        return late_usage_error(CLI::RequiredError(
            "a subcommand is required but one was not provided", CLI::ExitCodes::RequiredError));
    }
    const CLI::App& chosen = *selected.front();
    for (std::size_t row = 0; row < kCommandCount; ++row) {
        if (subcommands_[row] != &chosen) continue;
        if (auto refused = flag_given_a_value(chosen, argc, argv))
            return late_usage_error(*refused);
        return std::move(parsed_[row]);
    }
    const std::string& name = chosen.get_name();
    if (name == "help") return help_for(help_topic_);
    return unrecognized_command(name);
}

ParseOutcome Cli::help_for(const std::string& subcommand) {
    // A fresh definition: this one has the help subcommand selected, and the
    // parser would describe that instead.
    std::unique_ptr<Cli> fresh = command();
    if (subcommand.empty()) return ParseExit{kExitSuccess, fresh->app().help(), ""};
    std::vector<CLI::App*> known = fresh->app().get_subcommands([](CLI::App*) { return true; });
    for (CLI::App* sub : known) {
        if (sub->get_name() == subcommand)
            return ParseExit{kExitSuccess, sub->help(kProgramName), ""};
    }
    return unrecognized_command(subcommand);
}

std::optional<Commands> parse_plain_files(int argc, const char* const* argv) {
    if (argc < 3) return std::nullopt;
    const std::string_view name = argv[1];
    if (name != "list" && name != "check") return std::nullopt;
    std::vector<std::string> files;
    files.reserve(static_cast<std::size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.empty() || word.front() == '-' || names_command(word) ||
            !text::is_valid_utf8(word)) {
            return std::nullopt;
        }
        files.emplace_back(word);
    }
    if (name == "list") {
        commands::List list;
        list.cards = std::move(files);
        return list;
    }
    commands::Check check;
    check.files = std::move(files);
    return check;
}

std::optional<std::string_view> nearest_command(std::string_view word) {
    const std::string lowered = text::ascii_lower(word);
    std::optional<std::string_view> nearest;
    std::size_t best = kMostEdits + 1;
    bool tied = false;
    auto consider = [&](std::string_view name) {
        const std::size_t distance = text::edit_distance(lowered, name);
        if (distance < best) {
            best = distance;
            nearest = name;
            tied = false;
        } else if (distance == best) {
            tied = true;
        }
    };
    std::apply([&](const auto&... entries) { (consider(entries.name), ...); }, kCommandTable);
    consider("help");
    if (tied) return std::nullopt;
    return nearest;
}

Result<int> dispatch(const Commands& command) {
    return std::visit(
        [](const auto& parsed) -> Result<int> {
            auto result = commands::run(parsed);
            if (!result) return std::unexpected(std::move(result).error());
            if constexpr (std::is_same_v<decltype(result), Result<commands::Verdict>>) {
                return *result == commands::Verdict::Clean ? kExitSuccess : kExitFailure;
            } else {
                return kExitSuccess;
            }
        },
        command);
}

int run_main(int argc, char** argv) {
    // Lines reach a terminal or a pipe in the order they are produced: standard
    // output is flushed at every line end, standard error is not buffered.
#ifdef _WIN32
    // Windows' C runtime buffers _IOLBF streams fully, and flushing a full
    // buffer can split a UTF-8 sequence between two console writes, which the
    // console shows as two broken characters. Every text written to standard
    // output is flushed at once anyway, so it goes unbuffered there.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    try {
        return parse_and_run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Every read is bounded and the reads turn a failed allocation into
        // an error of their own; this is the last resort for any other one.
        return report_failure(Error(os::error_text(ENOMEM)));
    } catch (const on_demand::Unavailable& missing) {
        return report_failure(missing.error());
    }
}

}  // namespace quorvix
