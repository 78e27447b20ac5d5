/*
 * Puts the path in front of a failed read's error, and on success moves the head out of the result
 * rather than copying it.
 */
#include "card_file.h"

#include <fmt/format.h>

#include "ps1/card_file.h"
#include "safe_file.h"

namespace quorvix {

Result<os::FileHead> read_card_file(const std::filesystem::path& path) {
    auto head = os::read_head(path, ps1::kCardReadBound);
    if (!head) {
        return std::unexpected(
            head.error().to_error().context(fmt::format("reading {}", display_path(path))));
    }
    return std::move(*head);
}

}  // namespace quorvix
