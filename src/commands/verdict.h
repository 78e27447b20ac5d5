#pragma once

// What a command that examined files reports when it ran to its end: whether
// everything it examined was sound. The entry point turns a problem into
// exit status 1 with nothing more to say, as fsck and cmp do; a failure of
// the command itself is an error value as always.

namespace quorvix::commands {

enum class Verdict { Clean, Problems };

}  // namespace quorvix::commands
