#pragma once

// `check`: every problem of each card file, one line per finding on standard
// output ("{file}: {finding}", or "{file}: ok"), or with --json one JSON
// object per file and line ({"path", "findings": [{"code", "slot", "text"}]}).
// Never writes. A file that is no card file ends the command with its error,
// as for `list`, after the lines of the files before it.

#include <string>
#include <vector>

#include "commands/verdict.h"
#include "error.h"
#include "ps1/health.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Check {
    std::vector<std::string> files;  // as typed, in order
    bool json = false;
};

// [--json] FILES..., at least one.
void define(CLI::App& sub, Check& into);

// What check prints for one file (`path` as typed): "{path}: {finding}" per
// finding, or "{path}: ok"; with `json` the one line of its JSON object.
[[nodiscard]] std::string check_report(const std::string& path,
                                       const std::vector<ps1::Finding>& findings, bool json);

// Problems when any file has a finding.
[[nodiscard]] Result<Verdict> run(const Check& command);

}  // namespace quorvix::commands
