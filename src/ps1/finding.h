#pragma once

// What check finds: each problem a finding with a code that scripts may rely
// on, the text it is shown with, and whether repair mends it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvix::ps1 {

// In the order findings of one slot are listed.
enum class FindingCode : std::uint8_t {
    HeaderSignature,
    HeaderChecksum,
    DirectoryChecksum,
    UnknownState,
    LinkOutOfRange,
    LinkToFree,
    ChainLoop,
    ChainShort,
    Orphan,
    SharedBlock,
    SizeField,
    TitleFrame,
    IconFlag,
    DuplicateName,
    ContainerSignature,
    ContainerChecksum,
    ContainerHeader,
    LinkField,
    LengthField,
    EmptyName,
    MissingBlock,
};

// The code as scripts see it: "header-signature", "chain-loop", ...
[[nodiscard]] std::string_view code_name(FindingCode code);

// Whether repair mends findings of `code` (those of a frame it leaves alone
// excepted).
[[nodiscard]] bool is_mendable(FindingCode code);

struct Finding {
    FindingCode code = FindingCode::HeaderSignature;
    std::optional<std::size_t> slot;  // 1..15; none for the card or file as a whole
    std::string text;                 // "slot 4: chain loops back to slot 2 after 3 blocks"

    bool operator==(const Finding&) const = default;
};

// The 1-based slot number of a 0-based index.
constexpr std::size_t slot_of(std::size_t index) { return index + 1; }

// "1 block", "3 blocks".
[[nodiscard]] std::string blocks_text(std::size_t n);

// "the file holds 3 blocks (24576 bytes)" for a single save of `n` blocks.
[[nodiscard]] std::string holds_text(std::size_t n);

}  // namespace quorvix::ps1
