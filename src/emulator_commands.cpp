#include "handlers.h"

namespace quorvix {

Result<void> run_copy(const std::string&, const std::string&) {
    return fail("copy is not available yet");
}

Result<void> run_setup() { return fail("setup is not available yet"); }

Result<void> run_install(bool, const std::string&) { return fail("install is not available yet"); }

}  // namespace quorvix
