#include "cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <sstream>
#include <string_view>

#include "handlers.h"
#include "os.h"
#include "text.h"

namespace quorvix {

namespace {

constexpr char kAbout[] = "QUORVIX (DexDrive .gme, RetroArch .srm, DuckStation .mcd)";
constexpr char kHelpAbout[] = "Print this message or the help of the given subcommand";
constexpr char kNewCardHelp[] =
    "Create a convention-named card instead of choosing an existing card to overwrite";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A required positional argument with its value name and no help text of its
// own. The value type already shows in the name, so the help omits it.
template <class T>
void add_positional(CLI::App& sub, const char* value_name, T& into) {
    sub.add_option(value_name, into)->required()->type_name("");
}

// The parser hands everything after "--" back to the program level once a
// subcommand's positionals have their minimum count, so `list a.srm -- -b.srm`
// would fail. An optional positional that never receives a value keeps the
// remaining positionals with `list`; the help leaves it out.
constexpr char kMarkerGuard[] = "marker-guard";

class Formatter : public CLI::Formatter {
public:
    std::string make_option_usage(const CLI::Option* opt) const override {
        if (is_guard(opt)) return "";
        return CLI::Formatter::make_option_usage(opt);
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, std::move(name));
        // The guard's empty usage leaves a space before the line end.
        if (std::size_t at = usage.find(" \n"); at != std::string::npos) usage.erase(at, 1);
        return usage;
    }

    std::string make_positionals(const CLI::App* app) const override {
        std::vector<const CLI::Option*> opts = app->get_options(
            [](const CLI::Option* opt) { return opt->get_positional() && !is_guard(opt); });
        if (opts.empty()) return "";
        return make_group(get_label("Positionals"), true, opts);
    }

private:
    static bool is_guard(const CLI::Option* opt) {
        return opt->get_positional() && opt->get_name() == kMarkerGuard;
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

int parse_and_run(int argc, char** argv) {
    // The definition is released before the command runs.
    ParseOutcome outcome = Cli::command()->parse(argc, argv);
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

    Result<void> result = dispatch(std::get<Commands>(outcome));
    if (!result) return report_failure(result.error());
    return kExitSuccess;
}

}  // namespace

Cli::Cli() : app_(std::make_unique<CLI::App>(kAbout, kProgramName)) {
    CLI::App& app = *app_;
    app.formatter(std::make_shared<Formatter>());  // inherited by the subcommands
    // On Windows the parser would take "/name" for an option; there it is a
    // path from the root of the current drive. Inherited as well.
    app.allow_windows_style_options(false);
    // The subcommands inherit the help flag, not this one.
    app.set_version_flag("-V,--version", fmt::format("{} {}", kProgramName, kProgramVersion));
    app.require_subcommand(1);

    CLI::App* list =
        app.add_subcommand("list", "List saves on one or more .gme or raw (.srm/.mcd/.mcr) card images");
    add_positional(*list, "CARDS", list_.cards);
    list->add_option(kMarkerGuard, marker_guard_);

    CLI::App* convert =
        app.add_subcommand("convert", "Convert a DexDrive .gme file to a raw .srm/.mcd card image");
    add_positional(*convert, "INPUT", convert_.input);
    add_positional(*convert, "OUTPUT", convert_.output);

    CLI::App* import_cmd =
        app.add_subcommand("import", "Import a save from a .gme file into a raw .srm/.mcd card");
    add_positional(*import_cmd, "CARD", import_.card);
    add_positional(*import_cmd, "SOURCE", import_.source);
    add_positional(*import_cmd, "NAME", import_.name);

    CLI::App* delete_cmd = app.add_subcommand(
        "delete", "Delete a save from a raw .srm/.mcd card by slot number or save name");
    add_positional(*delete_cmd, "CARD", delete_.card);
    add_positional(*delete_cmd, "TARGET", delete_.target);

    CLI::App* copy = app.add_subcommand(
        "copy", "Copy an emulator card from its configured saves directory into this workspace");
    add_positional(*copy, "SOURCE", copy_.source);
    add_positional(*copy, "DEST", copy_.dest);

    app.add_subcommand(
        "setup", "Configure the RetroArch or DuckStation memory-card directory used by copy/install");

    CLI::App* install = app.add_subcommand(
        "install", "Install a raw card into the configured RetroArch or DuckStation directory");
    // A flag takes no value: "--new=yes" is a usage error, not a "yes".
    install->add_flag("-n,--new", install_.new_card, kNewCardHelp)->disable_flag_override();
    add_positional(*install, "SOURCE", install_.source);

    CLI::App* help = app.add_subcommand("help", kHelpAbout);
    help->add_option("SUBCOMMAND", help_topic_)->type_name("");
}

Cli::~Cli() = default;

std::unique_ptr<Cli> Cli::command() { return std::make_unique<Cli>(); }

ParseOutcome Cli::parse(int argc, const char* const* argv) {
    if (argc <= 1) return ParseExit{kExitUsage, "", app_->help()};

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
            return late_usage_error(CLI::ParseError(
                fmt::format("the subcommand '{}' wasn't recognized", unknown.front()),
                CLI::ExitCodes::ExtrasError));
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
    const std::string& name = selected.front()->get_name();
    if (name == "list") return Commands{std::move(list_)};
    if (name == "convert") return Commands{std::move(convert_)};
    if (name == "import") return Commands{std::move(import_)};
    if (name == "delete") return Commands{std::move(delete_)};
    if (name == "copy") return Commands{std::move(copy_)};
    if (name == "setup") return Commands{Setup{}};
    if (name == "install") {
        // The parser lets "--new=true" and "--new=" through as the flag's own
        // value; the flag takes none at all.
        for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
            if (std::string_view(argv[i]).starts_with("--new=")) {
                return late_usage_error(CLI::ArgumentMismatch::FlagOverride("new"));
            }
        }
        return Commands{std::move(install_)};
    }
    if (name == "help") return help_for(help_topic_);
    return late_usage_error(CLI::ParseError(fmt::format("the subcommand '{}' wasn't recognized", name),
                                            CLI::ExitCodes::ExtrasError));
}

ParseOutcome Cli::help_for(const std::string& subcommand) {
    // A fresh definition: this one has the help subcommand selected, and the
    // parser would describe that instead.
    std::unique_ptr<Cli> fresh = command();
    if (subcommand.empty()) return ParseExit{kExitSuccess, fresh->app().help(), ""};
    std::vector<CLI::App*> known = fresh->app().get_subcommands([](CLI::App*) { return true; });
    for (CLI::App* sub : known) {
        if (sub->get_name() == subcommand) return ParseExit{kExitSuccess, sub->help(kProgramName), ""};
    }
    return late_usage_error(CLI::ParseError(
        fmt::format("the subcommand '{}' wasn't recognized", subcommand), CLI::ExitCodes::ExtrasError));
}

Result<void> dispatch(const Commands& command) {
    return std::visit(
        Overloaded{
            [](const List& c) { return run_list(c.cards); },
            [](const Convert& c) { return run_convert(c.input, c.output); },
            [](const Import& c) { return run_import(c.card, c.source, c.name); },
            [](const Delete& c) { return run_delete(c.card, c.target); },
            [](const Copy& c) { return run_copy(c.source, c.dest); },
            [](const Setup&) { return run_setup(); },
            [](const Install& c) { return run_install(c.new_card, c.source); },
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
    }
}

}  // namespace quorvix
