#include "handlers.h"

namespace quorvix {

Result<void> run_convert(const std::string&, const std::string&) {
    return fail("convert is not available yet");
}

}  // namespace quorvix
