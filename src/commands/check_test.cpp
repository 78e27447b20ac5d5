#include "commands/check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorvix::commands {
namespace {

using ps1::Finding;
using ps1::FindingCode;

const std::vector<Finding> kFindings = {
    {FindingCode::HeaderChecksum, std::nullopt, "header frame checksum is 0x00, should be 0x0E"},
    {FindingCode::ChainLoop, 4, "slot 4: chain loops back to slot 2 after 3 blocks"},
};

TEST(CheckReport, OneLinePerFindingOrOk) {
    EXPECT_EQ(check_report("a.srm", {}, false), "a.srm: ok\n");
    EXPECT_EQ(check_report("a.srm", kFindings, false),
              "a.srm: header frame checksum is 0x00, should be 0x0E\n"
              "a.srm: slot 4: chain loops back to slot 2 after 3 blocks\n");
    // A path is shown, never sent to the terminal as it is.
    EXPECT_EQ(check_report("a\x1b.srm", {}, false), "a\u241b.srm: ok\n");
}

// One object per file on one line: the path as typed, then the findings
// with their codes and slots, null for the card as a whole.
TEST(CheckReport, JsonObjectPerFile) {
    EXPECT_EQ(check_report("a.srm", {}, true), R"({"path":"a.srm","findings":[]})"
                                               "\n");
    const std::string line = check_report("dir/\"b\"\x1b.gme", kFindings, true);
    EXPECT_EQ(
        line,
        R"({"path":"dir/\"b\"\u001b.gme","findings":[)"
        R"({"code":"header-checksum","slot":null,"text":"header frame checksum is 0x00, should be 0x0E"},)"
        R"({"code":"chain-loop","slot":4,"text":"slot 4: chain loops back to slot 2 after 3 blocks"}]})"
        "\n");
    EXPECT_EQ(nlohmann::json::parse(line)["path"], "dir/\"b\"\x1b.gme");
}

}  // namespace
}  // namespace quorvix::commands
