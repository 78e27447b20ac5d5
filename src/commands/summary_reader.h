#pragma once

// Reading card files for what `list` shows of them. A file that holds the
// card as it stands behind a header (ps1::in_place_format: a raw, DexDrive,
// VGS or PSX-card file of its full length) is read only where its summary
// comes from: the header, the card's first block (the directory) and the
// title frame of each save (ps1::title_frames), about 8 KiB of its 128. The
// parts left unread read as zeros, and the summary is the one the whole file
// gives. Any other file, one whose parts do not make the row its length
// named, and one whose parts the system does not hold in memory already (a
// card read from the disk is read in one piece, not in 16) is read whole as
// every command reads a card (read_bounded), with the same errors; each file
// is opened once.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bytes.h"
#include "error.h"
#include "os.h"

namespace quorvix::commands {

class SummaryReader {
  public:
    SummaryReader();

    // The file's bytes, or as many zeros with the parts the summary needs in
    // place; valid until the next read.
    [[nodiscard]] Result<ByteView> read(const std::string& path);

  private:
    // The file's bytes read in part, or nothing when it is to be read whole.
    [[nodiscard]] std::optional<ByteView> read_in_part(const os::OpenedFile& file);
    // Zeroes what the last card read in part filled, but for its first
    // `head` bytes, which the next read fills again.
    void clear_filled(std::size_t head);
    // Reads `size` bytes at `offset` of `file` into the buffer at `offset`.
    [[nodiscard]] bool read_part(const os::File& file, std::size_t offset, std::size_t size);

    struct Free {
        void operator()(void* block) const noexcept;
    };
    std::unique_ptr<void, Free> block_;  // the buffer's allocation
    // Page-aligned; zero but for `filled_` when a card is to be read into it.
    std::uint8_t* buffer_ = nullptr;
    std::size_t capacity_ = 0;
    // The parts of the buffer the last card filled: its header and directory,
    // and one title frame a save.
    std::array<std::pair<std::size_t, std::size_t>, 16> filled_{};
    std::size_t filled_count_ = 0;
    os::FileHead whole_;  // the last file read whole
};

}  // namespace quorvix::commands
