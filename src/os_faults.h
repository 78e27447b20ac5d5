#pragma once

// The state behind os::testing, shared by the platform files of the OS
// module. Not for use outside them.

#include <cstdint>
#include <span>

#include "os.h"

namespace quorvix::os::faults {

// The injected error number for this call of `op`, or 0 to go ahead. Costs
// one load and one branch while nothing is armed.
[[nodiscard]] int injected(testing::Op op);

// Fills `out` from the test's random source and returns true, or returns
// false when none is set.
[[nodiscard]] bool take_random(std::span<std::uint8_t> out);

}  // namespace quorvix::os::faults
