#include "commands/summary_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

constexpr std::size_t kPage = os::ReadAllocator<std::uint8_t>::kPageSize;

// The longest header before a card that can be read in part, rounded up to
// whole pages.
std::size_t header_room() {
    std::size_t longest = 0;
    for (const ps1::CardFileFormat* format : ps1::card_file_formats()) {
        if (format->card_in_place) longest = std::max(longest, *format->card_in_place);
    }
    return (longest + kPage - 1) / kPage * kPage;
}

}  // namespace

void SummaryReader::Free::operator()(void* block) const noexcept { std::free(block); }

SummaryReader::SummaryReader() {
    // calloc, not new and a fill: a block this large is fresh pages from the
    // system, zero already, and those a card's parts never reach are never
    // touched. One page more leaves room to start on a page boundary.
    // Without it every file is read whole.
    const std::size_t room = header_room();
    block_.reset(std::calloc(room + ps1::kCardSize + kPage, 1));
    if (!block_) return;
    const auto at = reinterpret_cast<std::uintptr_t>(block_.get());
    card_ = static_cast<std::uint8_t*>(block_.get()) + (kPage - at % kPage) % kPage + room;
    header_room_ = room;
    usable_ = true;
}

Result<ByteView> SummaryReader::read(const std::string& path) {
    whole_ = {};
    const std::filesystem::path at = os::to_path(path);
    // Opened once, whatever it is: a FIFO is read as every command reads it.
    auto opened = os::open_file(at);
    if (!opened) return std::unexpected(read_failure(at, opened.error()));
    if (std::optional<ByteView> part = read_in_part(*opened)) return *part;
    auto file = os::read_opened(*opened, ps1::kCardReadBound);
    if (!file) return std::unexpected(read_failure(at, file.error()));
    whole_ = std::move(*file);
    return ByteView(whole_.bytes);
}

std::optional<ByteView> SummaryReader::read_in_part(const os::OpenedFile& file) {
    if (!usable_ || !file.regular_length) return std::nullopt;
    const std::uint64_t length = *file.regular_length;
    const ps1::CardFileFormat* format = ps1::in_place_format(length);
    if (format == nullptr) return std::nullopt;
    const std::size_t header = *format->card_in_place;
    if (header > header_room_ || length != header + ps1::kCardSize) return std::nullopt;

    // What the last card filled beyond the head is zero again; the head,
    // its own bytes or the header's before the card, is read anew.
    for (std::size_t i = 0; i < titles_count_; ++i) {
        std::memset(card_ + titles_filled_[i], 0, ps1::kFrameSize);
    }
    titles_count_ = 0;

    // The header, the directory and, in the same read, the title frame of
    // the first slot's block, where most cards keep a save. Each read asks
    // the system's memory alone: a card not held there is read whole, in one
    // read from the disk, rather than in parts a disk read each.
    std::uint8_t* const start = card_ - header;
    const std::size_t first_title = ps1::block_offset(0);
    if (!os::read_cached_at(file.file, 0, {start, header + first_title + ps1::kFrameSize})) {
        return std::nullopt;
    }
    const ByteView content(start, static_cast<std::size_t>(length));
    if (ps1::format_of(content) != format) return std::nullopt;
    const ps1::TitleFrames titles =
        ps1::title_frames(ByteView(card_, ps1::kCardSize).first(ps1::kBlockSize));
    for (const std::size_t offset : titles.view()) {
        if (offset == first_title) continue;
        titles_filled_.at(titles_count_++) = offset;
        if (!os::read_cached_at(file.file, header + offset, {card_ + offset, ps1::kFrameSize})) {
            return std::nullopt;
        }
    }
    return content;
}

}  // namespace quorvix::commands
