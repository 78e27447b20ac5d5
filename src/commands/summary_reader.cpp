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

// The longest file a card can be read in part from.
std::size_t longest_in_place() {
    std::size_t longest = 0;
    for (const ps1::CardFileFormat* format : ps1::card_file_formats()) {
        if (format->card_in_place) longest = std::max(longest, format->max_length);
    }
    return longest;
}

}  // namespace

void SummaryReader::Free::operator()(void* block) const noexcept { std::free(block); }

SummaryReader::SummaryReader() : capacity_(longest_in_place()) {
    // calloc, not new and a fill: a block this large is fresh pages from the
    // system, zero already, and those a card's parts never reach are never
    // touched. One page more leaves room to start on a page boundary.
    // Without it every file is read whole.
    block_.reset(std::calloc(capacity_ + kPage, 1));
    if (!block_) {
        capacity_ = 0;
        return;
    }
    const auto at = reinterpret_cast<std::uintptr_t>(block_.get());
    buffer_ = static_cast<std::uint8_t*>(block_.get()) + (kPage - at % kPage) % kPage;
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

bool SummaryReader::read_part(const os::File& file, std::size_t offset, std::size_t size) {
    filled_.at(filled_count_++) = {offset, size};
    // A card the system does not hold in memory is read whole, in one read
    // from the disk, rather than in parts a disk read each.
    return os::read_cached_at(file, offset, {buffer_ + offset, size});
}

void SummaryReader::clear_filled(std::size_t head) {
    for (std::size_t i = 0; i < filled_count_; ++i) {
        const auto [offset, size] = filled_[i];
        const std::size_t from = std::max(offset, head);
        if (from < offset + size) std::memset(buffer_ + from, 0, offset + size - from);
    }
    filled_count_ = 0;
}

std::optional<ByteView> SummaryReader::read_in_part(const os::OpenedFile& file) {
    if (!file.regular_length) return std::nullopt;
    const std::uint64_t length = *file.regular_length;
    const ps1::CardFileFormat* format = ps1::in_place_format(length);
    if (format == nullptr || length > capacity_) return std::nullopt;

    const std::size_t card = *format->card_in_place;
    const std::size_t head = card + ps1::kBlockSize;
    clear_filled(head);
    if (!read_part(file.file, 0, head)) return std::nullopt;
    const ByteView content(buffer_, static_cast<std::size_t>(length));
    if (ps1::format_of(content) != format) return std::nullopt;
    const ps1::TitleFrames titles = ps1::title_frames(content.subspan(card, ps1::kBlockSize));
    for (const std::size_t offset : titles.view()) {
        if (!read_part(file.file, card + offset, ps1::kFrameSize)) return std::nullopt;
    }
    return content;
}

}  // namespace quorvix::commands
