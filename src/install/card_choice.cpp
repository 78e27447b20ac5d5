#include "install/card_choice.h"

#include <fmt/format.h>

#include <cstdio>
#include <vector>

#include "install/config.h"
#include "install/discovery.h"
#include "os.h"
#include "prompt.h"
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

std::string display_name(const fs::path& card) { return display_path(card.filename()); }

void print_choices(std::span<const fs::path> cards) {
    for (std::size_t i = 0; i < cards.size(); ++i) {
        fmt::print(stderr, "  {}: {}\n", i + 1, display_name(cards[i]));
    }
}

// Asks for one line after the terminal test; end of input is a refusal.
Result<std::string> ask_choice(const char* no_terminal, const char* prompt) {
    if (auto tty = require_terminal(no_terminal); !tty)
        return std::unexpected(std::move(tty).error());
    auto line = prompt_line(prompt);
    if (!line) return std::unexpected(std::move(line).error());
    if (!*line) return fail(kNoSelection);
    return std::move(**line);
}

// The picker's answer as an index into `count` entries; a bad answer is
// reported by its top message only, as a refusal.
Result<std::size_t> selection_from(const std::string& answer, std::size_t count) {
    auto index = parse_selection(answer, count);
    if (!index) return fail(fmt::format("{}; nothing changed", index.error().message()));
    return *index;
}

Result<fs::path> pick_copy_source(std::span<const fs::path> candidates) {
    print_choices(candidates);
    auto answer =
        ask_choice("cannot choose a save without a terminal", "Which save to copy? (number) ");
    if (!answer) return std::unexpected(std::move(answer).error());
    auto index = selection_from(*answer, candidates.size());
    if (!index) return std::unexpected(std::move(index).error());
    return candidates[*index];
}

}  // namespace

Result<fs::path> resolve_copy_destination(const fs::path& dest, const fs::path& source) {
    if (os::path_string(dest) != "." && !os::is_directory(dest)) return dest;
    std::optional<fs::path> name = file_name_of(source);
    if (!name) return fail(fmt::format("copy source has no file name: {}", display_path(source)));
    return dest / *name;
}

Result<fs::path> resolve_copy_source_in_dir(const std::string& source) {
    fs::path typed = os::to_path(source);
    // Anything but a clean "not found" means there may be something there;
    // reading it reports what is wrong.
    auto kind = os::entry_kind(typed);
    const bool exists_here = !kind || *kind != os::EntryKind::NotFound;
    if (exists_here || source.find_first_of("/\\") != std::string::npos) return typed;

    auto saved = load_saved_dir();
    if (!saved) return std::unexpected(std::move(saved).error());
    if (!*saved || !os::is_directory(**saved)) return typed;
    const fs::path& dir = **saved;

    const Emulator emu = detect_emulator(dir);
    auto cards = find_card_files(dir, emu);
    if (!cards) return std::unexpected(std::move(cards).error());

    for (const fs::path& card : *cards) {
        if (os::path_string(card.filename()) == source) return card;
    }
    if (auto by_stem = find_match_by_name(typed, *cards)) return std::move(*by_stem);

    std::vector<fs::path> candidates;
    for (const fs::path& card : *cards) {
        if (display_name(card).starts_with(source)) candidates.push_back(card);
    }
    if (candidates.empty()) {
        return fail(fmt::format("no .{} files in {} starting with '{}'", card_extension(emu),
                                display_path(dir), text::visible(source)));
    }
    if (candidates.size() == 1) {
        fmt::print(stderr, "Matched {} by prefix\n", display_path(candidates.front()));
        return candidates.front();
    }
    return pick_copy_source(candidates);
}

Result<InstallTarget> select_install_target(const std::string& source, const fs::path& saves_dir,
                                            Emulator emu, std::span<const fs::path> cards) {
    if (cards.empty()) {
        return fail(
            fmt::format("no .{} files found in {}; use `install --new {}` to create a new card",
                        card_extension(emu), display_path(saves_dir), text::visible(source)));
    }
    if (auto match = find_match_by_name(os::to_path(source), cards)) {
        fmt::print(stderr, "Matched {} by game basename; skipping memory-card picker\n",
                   display_path(*match));
        return InstallTarget{std::move(match)};
    }

    print_choices(cards);
    auto answer = ask_choice("cannot choose a memory card without a terminal",
                             "Which memory card to overwrite? (number, or n for a new card) ");
    if (!answer) return std::unexpected(std::move(answer).error());
    const std::string word = text::ascii_lower(text::trim_white_space(*answer));
    if (word == "n" || word == "new") return InstallTarget{std::nullopt};
    auto index = selection_from(*answer, cards.size());
    if (!index) return std::unexpected(std::move(index).error());
    return InstallTarget{cards[*index]};
}

}  // namespace quorvix::install
