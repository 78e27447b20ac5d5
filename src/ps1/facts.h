#pragma once

// What can be told about each save of a card: the save table's row
// (parse_raw's summary), and beyond it its chain of slots, the three fields
// of its name, its title as decoded (or that it has none), how many pictures
// its icon has and its size field. What `list --json` and `show` report.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

struct SlotInfo {
    std::string name;
    std::string region;  // "America", "Europe", "Japan", or the raw prefix
    std::string title;
    std::size_t slot_index = 0;
    std::size_t blocks = 0;
    std::size_t size = 0;
    bool deleted = false;
    // The title's width in terminal columns when text::visible() keeps it as
    // it is, measured as it was decoded; nothing leaves the measuring to
    // whoever shows it.
    std::optional<std::size_t> title_columns;

    bool operator==(const SlotInfo&) const = default;
};

struct CardSummary {
    std::vector<SlotInfo> saves;
    std::vector<std::string> warnings;
    std::size_t free_slots = 0;
};

[[nodiscard]] Result<CardSummary> parse_raw(ByteView image);

// parse_raw's summary of `image`, whose frames `read` holds as read_frames
// read them.
[[nodiscard]] CardSummary summarize(ByteView image, const Frames& read);

struct SaveFacts {
    SlotInfo info;  // the table's row (its title is the name when there is none)
    std::vector<std::size_t> chain;  // 0-based, chain order
    std::string region_code;  // the name's three fields, as decoded
    std::string product_code;
    std::string identifier;
    std::optional<std::string> title;  // nothing when the title field decodes to nothing
    std::size_t icon_frames = 0;  // 0..3
    std::uint32_t size_field = 0;  // bytes 4..7 of the first frame, as stored

    // Whether the size field counts the blocks of the chain as read.
    [[nodiscard]] bool size_field_agrees() const { return size_field == info.size; }
};

struct CardFacts {
    std::vector<SaveFacts> saves;  // in slot order
    std::vector<std::string> warnings;
    std::size_t free_slots = 0;
};

// parse_raw's summary, each save with its facts. Its warnings add one for
// each active save whose chain disagrees with its size field.
[[nodiscard]] Result<CardFacts> card_facts(ByteView image);

}  // namespace quorvix::ps1
