/*
 * Chooses the batch size from the kind of standard output and empties the buffer even when a write
 * fails.
 */
#include "commands/stdout_batch.h"

#include "commands/card_io.h"
#include "os.h"

namespace quorvix::commands {

StdoutBatch::StdoutBatch() : StdoutBatch(os::stdout_is_terminal() ? 0 : kBatchBytes) {}

Result<void> StdoutBatch::flush() {
    if (text_.empty()) return {};
    Result<void> written = write_stdout(text_);
    text_.clear();
    return written;
}

}  // namespace quorvix::commands
