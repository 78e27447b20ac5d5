/*
 * Turns typed text into a card path, in one step or two. The resolve and select functions return
 * either a FoundCard or a CardPicker; in the second case the caller asks the question and passes
 * the same picker, with the answer, to the matching picked function. The answer is an index into
 * the picker's cards, so their order must stay that of the printed list. A missing or bad answer
 * is an error, never a default choice.
 */
#include "install/card_choice.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "install/config.h"
#include "install/discovery.h"
#include "os.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::install {

namespace {

constexpr const char* kNoSelection = "no selection given; nothing changed";

// The last component of a path, or none for "dir/", "." and "..".
std::optional<fs::path> file_name_of(const fs::path& path) {
    fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// Serves both the printed list and the prefix match, so a typed prefix is compared with the text
// the user sees.
std::string display_name(const fs::path& card) { return display_path(card.filename()); }

// The question that picks one of `cards`.
CardPicker picker_of(std::vector<fs::path> cards, std::string_view no_terminal,
                     std::string_view prompt) {
    // The list counts from 1, while the index that comes back counts from 0. It is built before
    // `cards` is moved into the picker. The picker keeps only views of the two texts, so they must
    // outlive it; the callers here pass literals.
    std::string list;
    for (std::size_t i = 0; i < cards.size(); ++i)
        list += fmt::format("  {}: {}\n", i + 1, display_name(cards[i]));
    return CardPicker{std::move(cards), std::move(list), no_terminal, prompt};
}

// The picker's answer as an index into `count` entries; a bad answer is
// reported by its top message only, as a refusal, and so is none.
Result<std::size_t> selection_from(const std::optional<std::string>& answer, std::size_t count) {
    // No answer means that the input ended, which is kept apart from an answer that cannot be
    // used.
    if (!answer) return fail(kNoSelection);
    auto index = parse_selection(*answer, count);
    if (!index) return fail(fmt::format("{}; nothing changed", index.error().message()));
    return *index;
}

}  // namespace

Result<fs::path> resolve_copy_destination(const fs::path& dest, const fs::path& source) {
    // A destination that does not exist yet is taken as the file to write. With an existing
    // directory "backup" and source "a/x.srm" the result is "backup/x.srm".
    if (os::path_string(dest) != "." && !os::is_directory(dest)) return dest;
    std::optional<fs::path> name = file_name_of(source);
    if (!name) return fail(fmt::format("copy source has no file name: {}", display_path(source)));
    return dest / *name;
}

Result<CardChoice> resolve_copy_source_in_dir(const std::string& source) {
    fs::path typed = os::to_path(source);
    // Anything but a clean "not found" means there may be something there;
    // reading it reports what is wrong.
    auto kind = os::entry_kind(typed);
    const bool exists_here = !kind || *kind != os::EntryKind::NotFound;
    // Text with a separator stays a path even when nothing is there, so a mistyped path is not
    // looked up among the saved cards.
    if (exists_here || source.find_first_of("/\\") != std::string::npos)
        return FoundCard{typed, {}};

    auto saved = load_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    // `*saved` is the optional setting and `**saved` the directory in it. `dir` refers into
    // `saved`, which therefore has to stay in place for the rest of the function.
    if (!*saved || !os::is_directory(**saved)) return FoundCard{typed, {}};
    const fs::path& dir = **saved;

    const Emulator emu = detect_emulator(dir);
    auto cards = find_card_files(dir, emu);
    if (!cards) return std::unexpected(std::move(cards).error());

    // The exact name is tried on all cards before the looser matches, so a full file name wins
    // even when other names begin with it.
    for (const fs::path& card : *cards) {
        if (os::path_string(card.filename()) == source) return FoundCard{card, {}};
    }
    if (auto by_stem = find_match_by_name(typed, *cards)) return FoundCard{std::move(*by_stem), {}};

    std::vector<fs::path> candidates;
    for (const fs::path& card : *cards) {
        if (display_name(card).starts_with(source)) candidates.push_back(card);
    }
    if (candidates.empty()) {
        return fail(fmt::format("no .{} files in {} starting with '{}'", card_extension(emu),
                                display_path(dir), text::visible(source)));
    }
    if (candidates.size() == 1) {
        // The note is formatted before the next line moves the path out of `candidates`.
        std::string note = fmt::format("Matched {} by prefix\n", display_path(candidates.front()));
        return FoundCard{std::move(candidates.front()), std::move(note)};
    }
    return picker_of(std::move(candidates), "cannot choose a save without a terminal",
                     "Which save to copy? (number) ");
}

Result<fs::path> picked_copy_source(const CardPicker& picker,
                                    const std::optional<std::string>& answer) {
    auto index = selection_from(answer, picker.cards.size());
    if (!index) return std::unexpected(std::move(index).error());
    return picker.cards[*index];
}

Result<CardChoice> select_install_target(const std::string& source, const fs::path& saves_dir,
                                         Emulator emu, std::span<const fs::path> cards) {
    // Refused before any matching, since a picker without cards would have no number to choose.
    if (cards.empty()) {
        return fail(
            fmt::format("no .{} files found in {}; use `install --new {}` to create a new card",
                        card_extension(emu), display_path(saves_dir), text::visible(source)));
    }
    if (auto match = find_match_by_name(os::to_path(source), cards)) {
        std::string note = fmt::format("Matched {} by game basename; skipping memory-card picker\n",
                                       display_path(*match));
        return FoundCard{std::move(*match), std::move(note)};
    }
    // The paths are copied out of the span, so the picker does not depend on the caller's list.
    return picker_of({cards.begin(), cards.end()}, "cannot choose a memory card without a terminal",
                     "Which memory card to overwrite? (number, or n for a new card) ");
}

Result<InstallTarget> picked_install_target(const CardPicker& picker,
                                            const std::optional<std::string>& answer) {
    if (answer) {
        // The words are tested before the answer is read as a number. Without an answer this step
        // is skipped, and selection_from reports the missing choice.
        const std::string word = text::ascii_lower(text::trim_white_space(*answer));
        if (word == "n" || word == "new") return InstallTarget{std::nullopt};
    }
    auto index = selection_from(answer, picker.cards.size());
    if (!index) return std::unexpected(std::move(index).error());
    return InstallTarget{picker.cards[*index]};
}

}  // namespace quorvix::install
