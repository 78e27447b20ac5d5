/*
 * Works out the file name a new memory card gets in a saves directory, and tells the emulator from
 * that directory's path. new_card_path drives the naming: it refuses a source without a file name,
 * hands the repaired stem to parse_card_file_name, and passes the base and slot found there to
 * new_card_file_name. detect_emulator and the two multi-disc functions stand apart from that path,
 * and nothing is kept between calls.
 */
#include "install/emulator.h"

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "os.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConventionMessage =
    "filename must use 'GAMENAME (REGIONCODE)' convention";

// A path's bytes as UTF-8 text, ill-formed parts replaced by U+FFFD.
std::string to_text(const std::string& native) { return text::repair_utf8(native); }

// "." and ".." name a directory, not a file, even as the last component.
bool has_file_name(const fs::path& path) {
    // A path that ends in a separator, such as "cards/", has an empty last component.
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

// Bytes of 0x80 and above are not letters here, so an accented letter in front of "disc" does not
// stop has_counting_word from seeing a word start.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(std::string_view s) { return text::trim_white_space(s).empty(); }

// Tries each occurrence of `word` until one counts. In "discworld disc 2" the one at 0 is followed
// by "w", the search goes on from 4, and the one at 10 is followed by "2". `lower` must already be
// in lower case, as find compares bytes.
bool has_counting_word(std::string_view lower, std::string_view word) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = lower.find(word, from);
        if (at == std::string_view::npos) return false;
        const std::size_t end = at + word.size();
        const bool starts_word = at == 0 || !is_ascii_letter(lower[at - 1]);
        // Trimming both ends is harmless here: only the first character left
        // after the leading white space matters, and an all-blank rest is empty.
        const std::string_view after = text::trim_white_space(lower.substr(end));
        // front() needs a non-empty view, so the empty test comes before it; a title that ends in
        // "disc" stops there.
        if (starts_word && !after.empty() && is_ascii_digit(after.front())) return true;
        from = end;
    }
}

}  // namespace

std::string_view display_name(Emulator emu) {
    switch (emu) {
        case Emulator::RetroArch:
            return "RetroArch";
        case Emulator::DuckStation:
            return "DuckStation";
    }
    // Reached only by a value that is no enumerator; without it such a call would run off the end
    // of the function.
    return "RetroArch";
}

std::string_view card_extension(Emulator emu) {
    switch (emu) {
        case Emulator::RetroArch:
            return "srm";
        case Emulator::DuckStation:
            return "mcd";
    }
    return "srm";
}

std::string new_card_file_name(Emulator emu, std::string_view base,
                               std::optional<std::uint32_t> slot) {
    if (emu == Emulator::DuckStation) return fmt::format("{}_{}.mcd", base, slot.value_or(1));
    return fmt::format("{}.srm", base);
}

Emulator detect_emulator(const fs::path& saves_dir) {
    for (const fs::path& component : saves_dir) {
        const std::string lower = text::ascii_lower(os::path_string(component));
        if (lower == "memcards" || lower == "duckstation") return Emulator::DuckStation;
    }
    return Emulator::RetroArch;
}

// The slot is cut off first, then what is left is held against the convention. "Sample Quest
// (USA)_007" gives slot 7 and the name "Sample Quest (USA)". A suffix that is not all digits stays
// in the name, so "Sample_2 (USA)" passes whole.
Result<ParsedCardName> parse_card_file_name(std::string_view stem) {
    std::string_view name = stem;
    std::optional<std::uint32_t> slot;
    if (const std::size_t underscore = stem.rfind('_'); underscore != std::string_view::npos) {
        const std::string_view digits = stem.substr(underscore + 1);
        bool all_digits = !digits.empty();
        for (char c : digits) all_digits = all_digits && is_ascii_digit(c);
        if (all_digits) {
            const std::optional<std::uint64_t> value = text::parse_decimal(digits);
            // Has to come before the cast below, which would turn 4294967296 into 0.
            if (!value || !std::in_range<std::uint32_t>(*value)) {
                return std::unexpected(
                    Error("number too large to fit in target type")
                        .context(fmt::format("invalid memory-card slot suffix '_{}'", digits)));
            }
            if (*value == 0) return fail("memory-card slot number must be greater than zero");
            slot = static_cast<std::uint32_t>(*value);
            name = stem.substr(0, underscore);
        }
    }

    // Only the last group is tested: "Sample Quest (USA) (Disc 1)" splits into "Sample Quest
    // (USA)" and "Disc 1)".
    const std::size_t open = name.rfind(" (");
    if (open == std::string_view::npos) return fail(std::string(kConventionMessage));
    const std::string_view game = name.substr(0, open);
    const std::string_view rest = name.substr(open + 2);
    if (is_blank(game) || !rest.ends_with(')')) return fail(std::string(kConventionMessage));
    // `rest` ends with ")" by now, so it is not empty and size() - 1 cannot wrap.
    if (is_blank(rest.substr(0, rest.size() - 1))) return fail(std::string(kConventionMessage));
    // The base is an owned copy because `stem` may view a temporary, as it does when new_card_path
    // calls.
    return ParsedCardName{std::string(name), slot};
}

Result<fs::path> new_card_path(const fs::path& source, const fs::path& saves_dir, Emulator emu) {
    // Tested before the stem is parsed, or "cards/" would be refused for breaking the naming
    // convention instead of for naming no file.
    if (!has_file_name(source))
        return fail(fmt::format("source has no file name: {}", display_path(source)));
    auto parsed = parse_card_file_name(to_text(os::path_string(source.stem())));
    if (!parsed) {
        return std::unexpected(std::move(parsed).error().context(fmt::format(
            "cannot create a new card from '{}'; rename it to 'GAMENAME (REGIONCODE).srm' or "
            "'GAMENAME (REGIONCODE)_SLOT.mcd'",
            display_path(source))));
    }
    return saves_dir / os::to_path(new_card_file_name(emu, parsed->base, parsed->slot));
}

bool is_multi_disc(std::string_view title) {
    const std::string lower = text::ascii_lower(title);
    return has_counting_word(lower, "disc") || has_counting_word(lower, "disk");
}

std::string multi_disc_warning(std::string_view title, Emulator emu) {
    if (emu == Emulator::DuckStation) {
        return fmt::format(
            "warning: '{}' looks like a multi-disc title; DuckStation shares one .mcd across all "
            "discs, so the disc suffix in this name is not required, and no manual copy is needed "
            "between discs.\n",
            text::visible(title));
    }
    return fmt::format(
        "warning: '{}' looks like a multi-disc title; RetroArch uses one .srm per disc, so when "
        "you reach the next disc, manually copy this card and rename it for that disc.\n",
        text::visible(title));
}

}  // namespace quorvix::install
