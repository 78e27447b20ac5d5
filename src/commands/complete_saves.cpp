#include "commands/complete_saves.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "os.h"
#include "ps1/card_file.h"
#include "ps1/target.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// A name typed as it stands reaches the program as these bytes, and a shell
// quotes every one of them like any other word's.
bool offerable_name(const std::string& name) {
    return !name.empty() &&
           std::ranges::all_of(name, [](char c) { return c >= 0x20 && c <= 0x7E; }) &&
           !ps1::parse_slot_number(name);
}

// " — title" when the save has a title, and " (deleted)" for a deleted save.
std::string title_and_state(const ps1::SlotInfo& save) {
    std::string text;
    if (save.titled) text = fmt::format(" \u2014 {}", text::visible(save.title));
    if (save.deleted) text += " (deleted)";
    return text;
}

}  // namespace

std::string save_candidates(const ps1::CardSummary& summary) {
    std::string out;
    for (const ps1::SlotInfo& save : summary.saves) {
        out += fmt::format("{}\t{}{}\n", save.slot_index + 1, text::visible(save.name),
                           title_and_state(save));
    }
    std::set<std::string> offered;
    for (const ps1::SlotInfo& save : summary.saves) {
        const std::string& name = save.name;
        if (!offerable_name(name) || !offered.insert(name).second) continue;
        out += fmt::format("{}\tslot {}{}\n", name, save.slot_index + 1, title_and_state(save));
    }
    return out;
}

std::string complete_saves(const std::string& path) {
    auto file = os::read_regular_head(os::to_path(path), ps1::kCardReadBound);
    if (!file || !*file) return {};
    auto card = ps1::view_card((*file)->bytes, path);
    if (!card) return {};
    auto summary = ps1::parse_raw(card->card());
    if (!summary) return {};
    return save_candidates(*summary);
}

}  // namespace quorvix::commands
