#pragma once

// The command handlers, one per subcommand. Each receives the fields of its
// parsed command, exactly as typed, and returns success or an error value;
// only the entry point prints errors and picks the exit status.

#include <string>
#include <vector>

#include "error.h"

namespace quorvix {

[[nodiscard]] Result<void> run_list(const std::vector<std::string>& cards);
[[nodiscard]] Result<void> run_convert(const std::string& input, const std::string& output);
[[nodiscard]] Result<void> run_import(const std::string& card, const std::string& source,
                                      const std::string& name);
[[nodiscard]] Result<void> run_delete(const std::string& card, const std::string& target);
[[nodiscard]] Result<void> run_copy(const std::string& source, const std::string& dest);
[[nodiscard]] Result<void> run_setup();
[[nodiscard]] Result<void> run_install(bool new_card, const std::string& source);

}  // namespace quorvix
