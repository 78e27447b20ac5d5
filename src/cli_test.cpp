/*
 * Checks the command line from the words typed to the value they parse into, without running a
 * command. Most tests pass their words through parse(), which builds a fresh whole definition each
 * time because a Cli can be parsed only once. parse_command() and parse_exit() then unpack the
 * outcome, one for a parsed command and one for help text or a usage error, and record a test
 * failure when the outcome is of the other kind. The tests of parse_plain_files() and
 * nearest_command() call those functions directly. The CliDescribe tests read the JSON printed for
 * --describe-cli.
 */
#include "cli.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quorvix {
namespace {

// The pointers borrow the strings in args, which outlive the call. The first entry fills the place
// of the program's own path, so args[0] becomes argv[1]. It uses Cli::command() rather than
// for_arguments(), so every subcommand is defined whatever the words are.
ParseOutcome parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"/usr/bin/quorvix"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return Cli::command()->parse(static_cast<int>(argv.size()), argv.data());
}

// A fatal gtest assertion needs a function returning void, so an unexpected exit is recorded with
// ADD_FAILURE and a value still has to be returned. The empty Setup makes the caller's
// holds_alternative check for another command stop the test; a caller that expects Setup goes on,
// but the test has already failed.
Commands parse_command(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse(args);
    if (const ParseExit* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "status " << exit->status << ": " << exit->err;
        return commands::Setup{};
    }
    return std::get<Commands>(outcome);
}

// The constant of the same name in cli.cpp is local to that file, so the text is repeated here.
// The two must be changed together, because the help cases below compare it with the first line of
// the program's help.
constexpr char kAbout[] =
    "QUORVIX: PS1 memory cards (raw .srm/.mcd/.mcr, DexDrive .gme, VGS .mem/.vgs, .psx, PSP/Vita "
    ".VMP, PocketStation .mcx) and single saves (.mcs, raw, .psx/.mcb/.pda, PS3 .PSV)";

// The counterpart of parse_command(). When the words parse into a command, the failure is recorded
// and the caller gets a default ParseExit, with status 0 and both texts empty.
ParseExit parse_exit(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse(args);
    if (const ParseExit* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parsed into a command";
    return {};
}

TEST(CliParse, ListKeepsCardsInOrder) {
    // The second "list" and "convert" are also command names. Once the first word has selected a
    // subcommand that takes many cards, they must stay card names and not start another
    // subcommand.
    Commands c = parse_command({"list", "b.gme", "a.srm", "list", "convert"});
    ASSERT_TRUE(std::holds_alternative<commands::List>(c));
    EXPECT_EQ(std::get<commands::List>(c).cards,
              (std::vector<std::string>{"b.gme", "a.srm", "list", "convert"}));
}

TEST(CliParse, DoubleDashEndsOptionsAfterTheFirstCard) {
    // Only the first "--" is a separator. The second one comes after it and is kept as a card
    // name, and "--help" is then a card as well, not a request for help.
    Commands c = parse_command({"list", "a.srm", "--", "-b.srm", "--", "--help"});
    ASSERT_TRUE(std::holds_alternative<commands::List>(c));
    EXPECT_EQ(std::get<commands::List>(c).cards,
              (std::vector<std::string>{"a.srm", "-b.srm", "--", "--help"}));
}

// The plain form of list and check, taken without the parser, must be what the
// parser makes of the same words; every other vector is left to the parser.
TEST(CliParse, PlainFilesAreWhatTheParserGives) {
    // The words hold a space, "=", "+" and a non-ASCII letter. None of these makes
    // parse_plain_files() give up: it refuses only an empty word, a leading "-", a command name or
    // invalid UTF-8.
    const std::vector<std::vector<std::string>> plain = {
        {"list", "a.srm"},
        {"list", "b.gme", "dir with space/a.srm", "x=y", "+z", "é.mcs"},
        {"check", "a.mcd"},
        {"check", "b.gme", "a.srm"},
    };
    for (const std::vector<std::string>& args : plain) {
        std::vector<const char*> argv = {"/usr/bin/quorvix"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        std::optional<Commands> taken =
            parse_plain_files(static_cast<int>(argv.size()), argv.data());
        ASSERT_TRUE(taken.has_value()) << args[1];
        // parse_command() goes through Cli::parse, which does not call parse_plain_files(), so the
        // two results are reached independently and comparing them means something.
        const Commands parsed = parse_command(args);
        const std::vector<std::string> files(args.begin() + 1, args.end());
        if (const auto* list = std::get_if<commands::List>(&parsed)) {
            ASSERT_TRUE(std::holds_alternative<commands::List>(*taken));
            EXPECT_EQ(std::get<commands::List>(*taken).cards, list->cards);
            // parse_plain_files() never sets json, so this holds only while its default equals
            // what the parser leaves when --json is not typed.
            EXPECT_EQ(std::get<commands::List>(*taken).json, list->json);
            EXPECT_EQ(list->cards, files);
        } else {
            const auto& check = std::get<commands::Check>(parsed);
            ASSERT_TRUE(std::holds_alternative<commands::Check>(*taken));
            EXPECT_EQ(std::get<commands::Check>(*taken).files, check.files);
            EXPECT_EQ(std::get<commands::Check>(*taken).json, check.json);
            EXPECT_EQ(check.files, files);
        }
    }

    // Each vector meets a condition for giving up: fewer than three entries in argv ("list" alone
    // makes two), a first word other than list or check, or a later word that is empty, starts
    // with "-", names a command or is not valid UTF-8. One such word is enough, even after files
    // that were acceptable.
    const std::vector<std::vector<std::string>> left_to_the_parser = {
        {"list"},
        {"check"},
        {"list", "--json", "a.srm"},
        {"check", "a.srm", "--json"},
        {"list", "a.srm", "--", "-b.srm"},
        {"list", "-"},
        {"list", "a.srm", ""},
        {"list", "a.srm", "help"},
        {"check", "a.srm", "list"},
        {"list", "a\xff.srm"},
        {"convert", "a.gme", "b.srm"},
        {"help", "list"},
        {"--version"},
    };
    for (const std::vector<std::string>& args : left_to_the_parser) {
        std::vector<const char*> argv = {"/usr/bin/quorvix"};
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        EXPECT_FALSE(parse_plain_files(static_cast<int>(argv.size()), argv.data()).has_value())
            << fmt::format("{}", fmt::join(args, " "));
    }
}

TEST(CliParse, FieldsInArgumentOrder) {
    Commands import = parse_command({"import", "card.srm", "src.gme", "BASLUS-00001SAVE0001"});
    ASSERT_TRUE(std::holds_alternative<commands::Import>(import));
    EXPECT_EQ(std::get<commands::Import>(import).card, "card.srm");
    EXPECT_EQ(std::get<commands::Import>(import).source, "src.gme");
    EXPECT_EQ(std::get<commands::Import>(import).target, "BASLUS-00001SAVE0001");
    EXPECT_TRUE(std::get<commands::Import>(import).target_given);
    EXPECT_FALSE(std::get<commands::Import>(import).as_given);

    // An empty name after --as differs from no --as at all. The string is empty in both cases, so
    // as_given is what tells them apart.
    Commands renamed = parse_command({"import", "card.srm", "src.mcs", "--as", ""});
    ASSERT_TRUE(std::holds_alternative<commands::Import>(renamed));
    EXPECT_FALSE(std::get<commands::Import>(renamed).target_given);
    EXPECT_TRUE(std::get<commands::Import>(renamed).as_given);
    EXPECT_EQ(std::get<commands::Import>(renamed).as, "");

    Commands convert = parse_command({"convert", "in.gme", "out.srm"});
    ASSERT_TRUE(std::holds_alternative<commands::Convert>(convert));
    EXPECT_EQ(std::get<commands::Convert>(convert).input, "in.gme");
    EXPECT_EQ(std::get<commands::Convert>(convert).output, "out.srm");

    // A lone "-" is an ordinary positional and becomes the target, while the "--" after it ends
    // the options and leaves no argument behind.
    Commands del = parse_command({"delete", "card.srm", "-", "--"});
    ASSERT_TRUE(std::holds_alternative<commands::Delete>(del));
    EXPECT_EQ(std::get<commands::Delete>(del).target, "-");

    Commands copy = parse_command({"copy", "Game (USA)", "here.srm"});
    ASSERT_TRUE(std::holds_alternative<commands::Copy>(copy));
    EXPECT_EQ(std::get<commands::Copy>(copy).source, "Game (USA)");
    EXPECT_EQ(std::get<commands::Copy>(copy).dest, "here.srm");

    Commands setup = parse_command({"setup"});
    ASSERT_TRUE(std::holds_alternative<commands::Setup>(setup));
    EXPECT_FALSE(std::get<commands::Setup>(setup).has_dir);
    EXPECT_FALSE(std::get<commands::Setup>(setup).show);
    setup = parse_command({"setup", "C:\\RetroArch\\saves"});
    ASSERT_TRUE(std::holds_alternative<commands::Setup>(setup));
    EXPECT_TRUE(std::get<commands::Setup>(setup).has_dir);
    EXPECT_EQ(std::get<commands::Setup>(setup).dir, "C:\\RetroArch\\saves");
    setup = parse_command({"setup", "--show"});
    ASSERT_TRUE(std::holds_alternative<commands::Setup>(setup));
    EXPECT_TRUE(std::get<commands::Setup>(setup).show);
}

TEST(CliParse, InstallNewFlag) {
    struct Case {
        std::vector<std::string> args;
        bool new_card;
    };
    // The flag takes no value, so in "-n card.srm" the next word is still the source, and the flag
    // counts both before and after the card.
    const Case cases[] = {
        {{"install", "card.srm"}, false},
        {{"install", "-n", "card.srm"}, true},
        {{"install", "--new", "card.srm"}, true},
        {{"install", "card.srm", "-n"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Commands command = parse_command(c.args);
        ASSERT_TRUE(std::holds_alternative<commands::Install>(command));
        EXPECT_EQ(std::get<commands::Install>(command).new_card, c.new_card);
        EXPECT_EQ(std::get<commands::Install>(command).source, "card.srm");
    }
}

TEST(CliParse, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool to_stdout;
        std::string first_line;
    };
    // With no words the help goes to standard error with status 2, but the same text asked for
    // goes to standard output with status 0. "list -V" fails because the subcommands do not
    // inherit the version flag. "argument 2" counts from the command as argument 1.
    // "--describe-cli list" is refused because that option is recognized only when it stands
    // alone. The version is written out here, so it has to follow QUORVIX_VERSION.
    const Case cases[] = {
        {{}, 2, false, kAbout},
        {{"--help"}, 0, true, kAbout},
        {{"help"}, 0, true, kAbout},
        {{"help", "install"},
         0,
         true,
         "Install a raw card into the configured RetroArch or DuckStation directory"},
        {{"-V"}, 0, true, "quorvix 0.2.1"},
        {{"list", "-V", "a.srm"}, 2, false, "The following argument was not expected: -V"},
        {{"import", "c.srm"}, 2, false, "SOURCE is required"},
        {{"frob"}, 2, false, "the subcommand 'frob' wasn't recognized"},
        {{"help", "frob"}, 2, false, "the subcommand 'frob' wasn't recognized"},
        {{"list", "a\xff.srm"}, 2, false, "argument 2 is not valid UTF-8"},
        {{"setup", "--show", "saves"}, 2, false, "--show takes no DIR"},
        {{"setup", "a", "b"}, 2, false, "The following argument was not expected: b"},
        {{"--describe-cli", "list"},
         2,
         false,
         "The following argument was not expected: --describe-cli"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, c.status);
        const std::string& text = c.to_stdout ? exit.out : exit.err;
        // When the text has no line end, find gives npos and substr returns the whole text.
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
        EXPECT_TRUE((c.to_stdout ? exit.err : exit.out).empty());
    }
}

// A mistyped command keeps its usage error and gains the command it most
// likely meant, wherever it was typed.
TEST(CliParse, MistypedCommandGetsASuggestion) {
    // The parser's own exit formatting adds this line after the message, so a suggestion stands
    // between the error and the hint. The cases compare the entire text, not just its first line.
    const std::string kHint = "Run with --help for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // In "lsit a.srm" neither word can be placed, and only the first is reported. "help xport"
    // reaches the same message through help_for().
    const Case cases[] = {
        {{"lst"}, "the subcommand 'lst' wasn't recognized\ndid you mean list?\n" + kHint},
        {{"lsit", "a.srm"},
         "the subcommand 'lsit' wasn't recognized\ndid you mean list?\n" + kHint},
        {{"help", "xport"},
         "the subcommand 'xport' wasn't recognized\ndid you mean export?\n" + kHint},
        {{"frob"}, "the subcommand 'frob' wasn't recognized\n" + kHint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, kExitUsage);
        EXPECT_EQ(exit.err, c.err);
        EXPECT_EQ(exit.out, "");
    }
}

TEST(NearestCommand, OnlyTheOneNearestWithinTwoEdits) {
    struct Case {
        std::string_view word;
        std::optional<std::string_view> meant;
    };
    // The search starts with a best distance of 3, one more than the limit, and a name equal to
    // the best marks a tie. For "port", import lowers the best to 2 and export then equals it, so
    // nothing is suggested. For "inport", import is at 1 and export at 2 is no tie.
    const Case cases[] = {
        {"lst", "list"},
        {"ls", "list"},           // two edits
        {"lis", "list"},
        {"setpu", "setup"},       // a swap is one edit
        {"hlep", "help"},
        {"xport", "export"},      // import is two edits away, export one
        {"read-crad", "read-card"},
        {"wrte-card", "write-card"},
        {"chek", "check"},
        {"lsitt", "list"},
        {"ist", "list"},
        {"inport", "import"},     // export is two away, import one
        {"LIST", "list"},         // letter case does not count
        {"Lst", "list"},
        {"port", std::nullopt},   // export and import are both two away
        {"frob", std::nullopt},
        {"l", std::nullopt},      // three away from list and help
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_EQ(nearest_command(c.word), c.meant);
    }
}

TEST(CliParse, ExportHelpEndsWithItsUsageForms) {
    ParseExit exit = parse_exit({"help", "export"});
    EXPECT_EQ(exit.status, 0);
    // The match runs to the very end of the help, so the spacing that aligns the two explanations
    // counts, and no text may follow the forms.
    EXPECT_TRUE(exit.out.ends_with(
        "\n\n"
        "  quorvix export [-t FORMAT] [--force] CARD TARGET [OUTPUT]   one save, by slot number or "
        "save name\n"
        "  quorvix export --all [-t FORMAT] [--force] CARD [DIR]       every active save, into "
        "DIR\n"))
        << exit.out;
}

// The argument of `command` ("" for the program) whose long name or
// positional name is `name`.
const nlohmann::json& described_argument(const nlohmann::json& described,
                                         const std::string& command, const std::string& name) {
    // An empty command matches no entry, which leaves the search at the program's own level.
    const nlohmann::json* where = &described;
    for (const nlohmann::json& c : described["commands"]) {
        if (c["name"] == command) where = &c;
    }
    for (const char* list : {"options", "positionals"}) {
        // Indexing a const JSON object with a key it lacks is undefined, so a level without this
        // list is skipped first.
        if (!where->contains(list)) continue;
        for (const nlohmann::json& arg : (*where)[list]) {
            // Options carry their name under "long" and positionals under "name". A missing key
            // gives null here, which equals no string, so one test serves both lists.
            if (arg.value("long", nlohmann::json()) == name ||
                arg.value("name", nlohmann::json()) == name)
                return arg;
        }
    }
    // The function returns a reference, so the fallback must outlive the call; hence static.
    // Otherwise the reference points into described, which the caller has to keep alive.
    static const nlohmann::json none;
    ADD_FAILURE() << command << " has no " << name;
    return none;
}

TEST(CliDescribe, EveryCommandInTheTablesOrderThenHelp) {
    ParseExit exit = parse_exit({"--describe-cli"});
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.err.empty());
    const nlohmann::json described = nlohmann::json::parse(exit.out);
    std::vector<std::string> expected;
    // The fold over the comma operator runs from left to right, so the names arrive in table order
    // and a new row needs no change here.
    std::apply([&](const auto&... row) { (expected.emplace_back(row.name), ...); }, kCommandTable);
    expected.emplace_back("help");
    std::vector<std::string> names;
    for (const nlohmann::json& c : described["commands"]) names.push_back(c["name"]);
    EXPECT_EQ(names, expected);
    // "--describe-cli" and "--complete-saves" are compared by hand in Cli::parse and are not
    // options of the parser, so they do not count here.
    EXPECT_EQ(described["options"].size(), 2U);
}

TEST(CliDescribe, ArgumentsWithTheirKindsAndValues) {
    const nlohmann::json described = nlohmann::json::parse(parse_exit({"--describe-cli"}).out);
    // Whole objects are compared, so a missing or additional key fails, though key order does not
    // matter. "fixed" tells whether the listed values are the only ones: port-slot accepts just 1
    // and 2, while scale takes anything from 1 to 32 and lists six of them. The raw strings need
    // the j delimiter because some descriptions end in a parenthesis followed by a quote, which
    // would close a plain raw string.
    const std::tuple<std::string, std::string, nlohmann::json> cases[] = {
        {"", "version",
         R"j({"short": "V", "long": "version", "role": "version", "value": null,
             "description": "Display program version information and exit"})j"_json},
        {"list", "CARDS",
         R"j({"name": "CARDS", "kind": "card", "required": true, "many": true,
             "description": "Card or single-save files to list, in order"})j"_json},
        {"export", "TARGET",
         R"j({"name": "TARGET", "kind": "save", "required": false, "many": false,
             "description": "Slot number (1..15) or save name; with --all, the directory to write into (default: the working directory)"})j"_json},
        {"export", "all",
         R"j({"short": "a", "long": "all", "value": null,
             "description": "Export every active save, each under its default name"})j"_json},
        {"create", "CARD",
         R"j({"name": "CARD", "kind": "file", "required": true, "many": false,
             "description": "New card file to write; an existing file is never replaced"})j"_json},
        {"icon", "scale",
         R"j({"short": null, "long": "scale",
             "description": "Enlarge each pixel to N x N pixels, 1 to 32 (default 8)",
             "value": {"name": "N", "kind": "text", "fixed": false,
                       "values": ["1", "2", "4", "8", "16", "32"]}})j"_json},
        {"write-card", "port-slot",
         R"j({"short": null, "long": "port-slot",
             "description": "PS1CardLink: the card port, 1 (default) or 2",
             "value": {"name": "SLOT", "kind": "text", "fixed": true, "values": ["1", "2"]}})j"_json},
        {"read-card", "baud",
         R"j({"short": null, "long": "baud",
             "description": "Line speed instead of the device's own (115200 or 38400; DexDrive 38400)",
             "value": {"name": "RATE", "kind": "text", "fixed": false,
                       "values": ["115200", "38400"]}})j"_json},
        {"read-card", "PORT",
         R"j({"name": "PORT", "kind": "port", "required": false, "many": false,
             "description": "Serial port of the card reader (/dev/ttyACM0, /dev/ttyUSB0; COM3 on Windows)"})j"_json},
        {"setup", "DIR",
         R"j({"name": "DIR", "kind": "dir", "required": false, "many": false,
             "description": "Memory-card directory to store, without asking"})j"_json},
        {"help", "SUBCOMMAND",
         R"j({"name": "SUBCOMMAND", "description": "Command to describe", "kind": "command",
             "required": false, "many": false})j"_json},
    };
    for (const auto& [command, name, expected] : cases) {
        SCOPED_TRACE(fmt::format("{} {}", command, name));
        EXPECT_EQ(described_argument(described, command, name), expected);
    }
}

TEST(CliDescribe, UsageFormsAndNoMarkerGuard) {
    const nlohmann::json described = nlohmann::json::parse(parse_exit({"--describe-cli"}).out);
    for (const nlohmann::json& c : described["commands"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        // The guard is a positional of the parser that the help formatter hides, and it must not
        // show up in the description either.
        for (const nlohmann::json& p : c["positionals"]) EXPECT_NE(p["name"], "marker-guard");
        // The forms leave out the program and command names that the help text puts in front of
        // them.
        if (c["name"] == "export") {
            EXPECT_EQ(c["forms"], R"j(["[-t FORMAT] [--force] CARD TARGET [OUTPUT]",
                                       "--all [-t FORMAT] [--force] CARD [DIR]"])j"_json);
        } else if (c["name"] == "import") {
            EXPECT_EQ(c["forms"], R"j(["[--as NEWNAME] CARD SOURCE [TARGET]",
                                       "--all [--skip-existing] CARD SOURCE"])j"_json);
        } else if (c["name"] == "read-card") {
            EXPECT_EQ(c["forms"], R"j(["PORT OUTPUT", "--list-ports"])j"_json);
        } else if (c["name"] == "rename") {
            EXPECT_EQ(c["forms"], R"j(["CARD TARGET NEWNAME", "--region CARD TARGET"])j"_json);
        } else if (c["name"] == "setup") {
            EXPECT_EQ(c["forms"], R"j(["[DIR]", "--show"])j"_json);
        } else {
            // A command that gains alternative usage forms needs a branch of its own above, since
            // all others must have none.
            EXPECT_TRUE(c["forms"].empty());
        }
    }
}

}  // namespace
}  // namespace quorvix
