#include "commands/card_io.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "os.h"
#include "ps1/card_file.h"
#include "ps1/target.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

Result<void> write_stdout(std::string_view text) {
    if (auto written = os::write_stdout(text); !written) {
        return std::unexpected(Error(written.error().text()).context("writing standard output"));
    }
    return {};
}

Result<AnyCard> read_any_card(const std::string& path) {
    auto file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());
    auto loaded = ps1::load_raw(file->bytes, path);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    print_warnings(loaded->warnings);
    auto facts = ps1::card_facts(loaded->raw);
    if (!facts) return std::unexpected(std::move(facts).error());
    print_warnings(facts->warnings);
    return AnyCard{std::move(*loaded), std::move(*facts)};
}

Result<ChosenSave> read_chosen_save(const std::string& path, std::string_view target) {
    auto card = read_any_card(path);
    if (!card) return std::unexpected(std::move(card).error());
    auto frames = ps1::read_frames(card->loaded.raw);
    if (!frames) return std::unexpected(std::move(frames).error());
    auto start = ps1::find_target(frames->frames, target);
    if (!start) return std::unexpected(std::move(start).error());
    for (ps1::SaveFacts& save : card->facts.saves) {
        if (save.info.slot_index == *start) {
            return ChosenSave{std::move(card->loaded), std::move(save)};
        }
    }
    // find_target only names slots that start a save, and each has its facts.
    return fail(fmt::format("no save starts at slot {}", *start + 1));
}

Result<ps1::CardSummary> write_edited(const std::string& card, const ps1::Bytes& started_from,
                                      const ps1::Bytes& image) {
    auto summary = ps1::parse_raw(image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);
    auto written =
        replace_file_atomically(os::to_path(card), image, started_from, ps1::kCardReadBound);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    return std::move(*summary);
}

Result<ps1::Bytes> read_target(const std::string& card, std::string_view command) {
    auto file = read_bounded(os::to_path(card), ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file.error()));
    if (!ps1::is_raw_sized(file->bytes)) {
        return fail(
            fmt::format("{} target must be a raw .srm/.mcd memory-card image ({} bytes); refusing "
                        "to modify '{}'",
                        command, ps1::kCardSize, text::visible(card)));
    }
    auto replaceable = check_replaceable(os::to_path(card));
    if (!replaceable) return std::unexpected(std::move(replaceable.error()));
    print_warnings(*replaceable);
    return ps1::Bytes(file->bytes.begin(), file->bytes.end());
}

Result<RawCard> read_raw_card(const std::filesystem::path& path, std::string_view role) {
    auto file = read_bounded(path, ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file).error());
    if (!ps1::is_raw_card(file->bytes)) {
        return fail(fmt::format(
            "{} source must be a raw .srm/.mcd memory-card image ({} bytes starting with MC)", role,
            ps1::kCardSize));
    }
    auto summary = ps1::parse_raw(file->bytes);
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings);
    return RawCard{os::Bytes(file->bytes.begin(), file->bytes.end()), std::move(*summary)};
}

}  // namespace quorvix::commands
