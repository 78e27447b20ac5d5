#pragma once

// What can be told about each save of a card, read in one pass over its
// directory: the save table's row (name, region, title, slot, blocks, size,
// state), and beyond it its chain of slots, the three fields of its name,
// whether it has a title of its own, how many pictures its icon has and its
// size field. What every command shows of a card's saves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

struct SlotInfo {
    std::string name;  // the name's three fields, with no separator
    std::string region;  // "America", "Europe", "Japan", or the raw prefix
    // The title as decoded, or the name in its place when the title field
    // decodes to nothing (`titled` tells the two apart).
    std::string title;
    std::size_t slot_index = 0;
    std::size_t blocks = 0;
    std::size_t size = 0;
    bool deleted = false;
    // The title's width in terminal columns when text::visible() keeps it as
    // it is, measured as it was decoded; nothing leaves the measuring to
    // whoever shows it.
    std::optional<std::size_t> title_columns;
    bool titled = false;  // the title field decodes to a title
    // The lengths of the region code and the product code at the head of
    // `name`; the identifier is the rest.
    std::uint8_t region_width = 0;
    std::uint8_t product_width = 0;
    std::uint8_t icon_frames = 0;  // 0..3
    std::uint32_t size_field = 0;  // bytes 4..7 of the first frame, as stored
    // The chain's 0-based slots in chain order: the first `blocks` entries.
    std::array<std::uint8_t, kMaxChain> links{};

    [[nodiscard]] std::span<const std::uint8_t> chain() const {
        return std::span(links).first(blocks);
    }
    // The name's three fields, as decoded.
    [[nodiscard]] std::string_view region_code() const {
        return std::string_view(name).substr(0, region_width);
    }
    [[nodiscard]] std::string_view product_code() const {
        return std::string_view(name).substr(region_width, product_width);
    }
    [[nodiscard]] std::string_view identifier() const {
        return std::string_view(name).substr(region_width + product_width);
    }
    // The title, or nothing when the title field decodes to nothing.
    [[nodiscard]] std::optional<std::string_view> own_title() const {
        return titled ? std::optional<std::string_view>(title) : std::nullopt;
    }
    // Whether the size field counts the blocks of the chain as read.
    [[nodiscard]] bool size_field_agrees() const { return size_field == size; }

    bool operator==(const SlotInfo&) const = default;
};

struct CardSummary {
    std::vector<SlotInfo> saves;  // in slot order
    // The directory's: each frame whose checksum does not match, then each
    // orphaned link.
    std::vector<std::string> warnings;
    // One for each active save whose chain disagrees with its size field,
    // in slot order; told of wherever a save's facts are shown, the table of
    // `list` aside.
    std::vector<std::string> size_warnings;
    std::size_t free_slots = 0;

    bool operator==(const CardSummary&) const = default;
};

[[nodiscard]] Result<CardSummary> parse_raw(ByteView image);

// Where parse_raw reads a card besides its first block (the directory): the
// title frame, the first kFrameSize bytes, of each block that `directory`,
// the card's first block, says a save starts in. Whatever the card's other
// bytes hold, its summary is the same.
struct TitleFrames {
    std::array<std::size_t, kSlotCount> offsets{};  // in the card, in slot order
    std::size_t count = 0;

    [[nodiscard]] std::span<const std::size_t> view() const { return {offsets.data(), count}; }
};
[[nodiscard]] TitleFrames title_frames(ByteView directory);

// parse_raw's summary of `image`, whose frames `read` holds as read_frames
// read them.
[[nodiscard]] CardSummary summarize(ByteView image, const Frames& read);

}  // namespace quorvix::ps1
