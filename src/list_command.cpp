/*
 * Answers the list command with an error, whatever its arguments.
 */
#include "handlers.h"

namespace quorvix {

Result<void> run_list(const std::vector<std::string>&) { return fail("list is not available yet"); }

}  // namespace quorvix
