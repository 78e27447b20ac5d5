/*
 * Builds the list of one emulator's cards and resolves what the user typed against it.
 * find_card_files filters by name first, checks the file type of what is left, and sorts. That
 * order matters afterwards: find_match_by_name takes the first equal stem, and parse_selection
 * returns a bare index, which the caller must apply to the same list whose size it passed as
 * count.
 */
#include "install/discovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "os.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

// The text after the last "." of a file name; a name whose only dot leads it
// (".srm") has no extension.
std::optional<std::string_view> extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A trailing dot still counts: "a." has an empty extension, not a missing one.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_card_name(std::string_view name, Emulator emu) {
    const std::optional<std::string_view> ext = extension_of(name);
    // The length test means a card extension that is not three bytes long could never match.
    return ext && ext->size() == 3 && text::ascii_lower(*ext) == card_extension(emu);
}

std::optional<fs::path> stem_of(const fs::path& path) {
    const fs::path name = path.filename();
    // A path such as "dir/" ends in an empty file name and so can match no card.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // Only the last extension goes: "a.srm.bak" gives "a.srm", which differs from the stem "a" of
    // the card "a.srm".
    return path.stem();
}

}  // namespace

Result<std::vector<fs::path>> find_card_files(const fs::path& dir, Emulator emu) {
    auto names = os::list_directory(dir);
    if (!names) {
        return std::unexpected(
            names.error().to_error().context(fmt::format("reading {}", display_path(dir))));
    }
    std::vector<fs::path> cards;
    for (const fs::path& name : *names) {
        if (!is_card_name(os::path_string(name), emu)) continue;
        fs::path path = dir / name;
        // The name alone is not enough, since a directory can be called "d.srm" too.
        if (os::is_regular_file(path)) cards.push_back(std::move(path));
    }
    // std::string compares as unsigned bytes, which for UTF-8 is code point order.
    std::stable_sort(cards.begin(), cards.end(), [](const fs::path& a, const fs::path& b) {
        return os::path_string(a.filename()) < os::path_string(b.filename());
    });
    return cards;
}

std::optional<fs::path> find_match_by_name(const fs::path& typed, std::span<const fs::path> cards) {
    const std::optional<fs::path> stem = stem_of(typed);
    if (!stem) return std::nullopt;
    for (const fs::path& card : cards) {
        // Native strings are compared, so case matters on every platform.
        if (card.stem().native() == stem->native()) return card;
    }
    return std::nullopt;
}

Result<std::size_t> parse_selection(std::string_view answer, std::size_t count) {
    const std::string_view trimmed = text::trim_white_space(answer);
    const std::optional<std::uint64_t> value = text::parse_decimal(trimmed);
    // The parsed value has 64 bits; where size_t is narrower, a larger number is refused here
    // instead of being cut down by the cast below.
    if (!value || !std::in_range<std::size_t>(*value)) {
        return fail(fmt::format("invalid selection '{}'", text::visible(trimmed)));
    }
    // Refusing 0 keeps the subtraction below from wrapping, and with a count of 0 every number is
    // refused.
    if (*value < 1 || *value > count) {
        return fail(
            fmt::format("invalid selection '{}': pick 1..={}", text::visible(trimmed), count));
    }
    return static_cast<std::size_t>(*value - 1);
}

}  // namespace quorvix::install
