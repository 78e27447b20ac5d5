#pragma once

// `check`: every problem of each card file, one line per finding on standard
// output ("{file}: {finding}", or "{file}: ok"), or with --json one JSON
// object per file and line ({"path", "findings": [{"code", "slot", "text"}]}).
// Never writes. A file that cannot be read or is no card file gets its error
// report on standard error, as the entry point gives it ("Error: ..."), or
// with --json the line {"path", "error"} as `list --json` gives it, and the
// command goes on with the next file; it then fails once all are done.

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

// Problems when any file has a finding; an error when any could not be
// checked.
[[nodiscard]] Result<Verdict> run(const Check& command);

}  // namespace quorvix::commands
