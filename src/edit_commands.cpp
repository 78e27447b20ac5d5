/*
 * Both commands change nothing and return an error saying that they are not available yet.
 */
#include "handlers.h"

namespace quorvix {

Result<void> run_import(const std::string&, const std::string&, const std::string&) {
    return fail("import is not available yet");
}

Result<void> run_delete(const std::string&, const std::string&) {
    return fail("delete is not available yet");
}

}  // namespace quorvix
