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

    struct Free {
        void operator()(void* block) const noexcept;
    };
    std::unique_ptr<void, Free> block_;  // the buffer's allocation
    // Every card read in part starts at `card_`, on a page boundary, its
    // header before it: the directory and the title frames of every format
    // land on the same bytes. Those bytes of the card are zero but for the
    // head and the title frames the last card filled.
    std::uint8_t* card_ = nullptr;
    std::size_t header_room_ = 0;  // the bytes before `card_`, none when there is no buffer
    bool usable_ = false;
    // The title frames beyond the first slot's the last card filled, by
    // their offsets in the card.
    std::array<std::size_t, 16> titles_filled_{};
    std::size_t titles_count_ = 0;
    os::FileHead whole_;  // the last file read whole
};

}  // namespace quorvix::commands
