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
    EXPECT_EQ(std::get<commands::Import>(import).target, "BASLUS-00001SAVE0001");
    EXPECT_TRUE(std::get<commands::Import>(import).target_given);
    EXPECT_FALSE(std::get<commands::Import>(import).as_given);

    Commands renamed = parse_command({"import", "card.srm", "src.mcs", "--as", ""});
    ASSERT_TRUE(std::holds_alternative<commands::Import>(renamed));
    EXPECT_FALSE(std::get<commands::Import>(renamed).target_given);
    EXPECT_TRUE(std::get<commands::Import>(renamed).as_given);
    EXPECT_EQ(std::get<commands::Import>(renamed).as, "");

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

    EXPECT_TRUE(std::holds_alternative<commands::Setup>(parse_command({"setup"})));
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
        {{}, 2, false, "QUORVIX (DexDrive .gme, RetroArch .srm, DuckStation .mcd)"},
        {{"--help"}, 0, true, "QUORVIX (DexDrive .gme, RetroArch .srm, DuckStation .mcd)"},
        {{"help"}, 0, true, "QUORVIX (DexDrive .gme, RetroArch .srm, DuckStation .mcd)"},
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

}  // namespace
}  // namespace quorvix
