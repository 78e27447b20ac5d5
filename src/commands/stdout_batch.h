#pragma once

// The standard output of a command that prints file after file (list, check),
// gathered and written in batches: one write a file costs a listing of many
// small cards a few per cent of its time when its output goes to a file or a
// pipe. On a terminal each file's text is written as soon as it is done.
// Anything the command writes to standard error must come after flush(), and
// the command ends with flush(), so that both streams keep the order the
// text was made in.

#include <cstddef>
#include <string>

#include "error.h"

namespace quorvix::commands {

class StdoutBatch {
  public:
    // About the size of a pipe's buffer.
    static constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

    // `batch_bytes` is how much is gathered before a write; by default
    // kBatchBytes, or nothing on a terminal.
    StdoutBatch();
    explicit StdoutBatch(std::size_t batch_bytes) : batch_bytes_(batch_bytes) {}

    // The text not written yet, to append to.
    [[nodiscard]] std::string& text() { return text_; }

    // Writes the gathered text once it has reached the batch size.
    [[nodiscard]] Result<void> write_when_full() {
        if (text_.size() < batch_bytes_) return {};
        return flush();
    }

    // Writes the gathered text, if any.
    [[nodiscard]] Result<void> flush();

  private:
    std::size_t batch_bytes_;
    std::string text_;
};

}  // namespace quorvix::commands
