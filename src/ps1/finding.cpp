/*
 * Gives each finding code its script name, says which codes repair mends, and words block counts
 * for messages.
 */
#include "ps1/finding.h"

#include <fmt/format.h>

#include <array>

#include "ps1/card.h"

namespace quorvix::ps1 {

namespace {

// Indexed by the enumerator's value, so the names must stand in the order of FindingCode:
// DirectoryChecksum has the value 2 and takes the third name. A code added or moved there needs
// the same change here.
constexpr std::array<std::string_view, 21> kCodeNames = {
    "header-signature",   "header-checksum",   "directory-checksum",
    "unknown-state",      "link-out-of-range", "link-to-free",
    "chain-loop",         "chain-short",       "orphan",
    "shared-block",       "size-field",        "title-frame",
    "icon-flag",          "duplicate-name",    "container-signature",
    "container-checksum", "container-header",  "link-field",
    "length-field",       "empty-name",        "missing-block",
};

}  // namespace

std::string_view code_name(FindingCode code) { return kCodeNames[static_cast<std::size_t>(code)]; }

bool is_mendable(FindingCode code) {
    switch (code) {
        case FindingCode::HeaderChecksum:
        case FindingCode::DirectoryChecksum:
        case FindingCode::Orphan:
        case FindingCode::SizeField:
        case FindingCode::ContainerSignature:
        case FindingCode::ContainerChecksum:
        case FindingCode::ContainerHeader:
            return true;
        // A new code counts as not mendable until it is listed above, and with this default the
        // compiler does not point out the omission.
        default:
            return false;
    }
}

std::string blocks_text(std::size_t n) { return fmt::format("{} block{}", n, n == 1 ? "" : "s"); }

std::string holds_text(std::size_t n) {
    return fmt::format("the file holds {} ({} bytes)", blocks_text(n), n * kBlockSize);
}

}  // namespace quorvix::ps1
