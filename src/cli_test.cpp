#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvix {
namespace {

ParseOutcome parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"/usr/bin/quorvix"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    return Cli::command()->parse(static_cast<int>(argv.size()), argv.data());
}

Commands parse_command(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse(args);
    if (const ParseExit* exit = std::get_if<ParseExit>(&outcome)) {
        ADD_FAILURE() << "status " << exit->status << ": " << exit->err;
        return commands::Setup{};
    }
    return std::get<Commands>(outcome);
}

constexpr char kAbout[] =
    "QUORVIX: PS1 memory cards (raw .srm/.mcd/.mcr, DexDrive .gme, VGS .mem/.vgs, .psx, PSP/Vita "
    ".VMP, PocketStation .mcx) and single saves (.mcs, raw, .psx/.mcb/.pda, PS3 .PSV)";

ParseExit parse_exit(const std::vector<std::string>& args) {
    ParseOutcome outcome = parse(args);
    if (const ParseExit* exit = std::get_if<ParseExit>(&outcome)) return *exit;
    ADD_FAILURE() << "parsed into a command";
    return {};
}

TEST(CliParse, ListKeepsCardsInOrder) {
    Commands c = parse_command({"list", "b.gme", "a.srm", "list", "convert"});
    ASSERT_TRUE(std::holds_alternative<commands::List>(c));
    EXPECT_EQ(std::get<commands::List>(c).cards,
              (std::vector<std::string>{"b.gme", "a.srm", "list", "convert"}));
}

TEST(CliParse, DoubleDashEndsOptionsAfterTheFirstCard) {
    Commands c = parse_command({"list", "a.srm", "--", "-b.srm", "--", "--help"});
    ASSERT_TRUE(std::holds_alternative<commands::List>(c));
    EXPECT_EQ(std::get<commands::List>(c).cards,
              (std::vector<std::string>{"a.srm", "-b.srm", "--", "--help"}));
}

TEST(CliParse, FieldsInArgumentOrder) {
    Commands import = parse_command({"import", "card.srm", "src.gme", "BASLUS-00001SAVE0001"});
    ASSERT_TRUE(std::holds_alternative<commands::Import>(import));
    EXPECT_EQ(std::get<commands::Import>(import).card, "card.srm");
    EXPECT_EQ(std::get<commands::Import>(import).source, "src.gme");
    EXPECT_EQ(std::get<commands::Import>(import).name, "BASLUS-00001SAVE0001");

    Commands convert = parse_command({"convert", "in.gme", "out.srm"});
    ASSERT_TRUE(std::holds_alternative<commands::Convert>(convert));
    EXPECT_EQ(std::get<commands::Convert>(convert).input, "in.gme");
    EXPECT_EQ(std::get<commands::Convert>(convert).output, "out.srm");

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
        {{"import", "c.srm", "s.gme"}, 2, false, "NAME is required"},
        {{"frob"}, 2, false, "the subcommand 'frob' wasn't recognized"},
        {{"help", "frob"}, 2, false, "the subcommand 'frob' wasn't recognized"},
        {{"list", "a\xff.srm"}, 2, false, "argument 2 is not valid UTF-8"},
        {{"setup", "--show", "saves"}, 2, false, "--show takes no DIR"},
        {{"setup", "a", "b"}, 2, false, "The following argument was not expected: b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ParseExit exit = parse_exit(c.args);
        EXPECT_EQ(exit.status, c.status);
        const std::string& text = c.to_stdout ? exit.out : exit.err;
        EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
        EXPECT_TRUE((c.to_stdout ? exit.err : exit.out).empty());
    }
}

// A mistyped command keeps its usage error and gains the command it most
// likely meant, wherever it was typed.
TEST(CliParse, MistypedCommandGetsASuggestion) {
    const std::string kHint = "Run with --help for more information.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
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

}  // namespace
}  // namespace quorvix
