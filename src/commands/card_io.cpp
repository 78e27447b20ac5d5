#include "commands/card_io.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>

#include "ps1/card_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

// Standard output is line-buffered, so a text ending in a line feed reaches
// the system at once.
Result<void> write_stdout(std::string_view text) {
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), stdout);
    if (written != text.size() || std::fflush(stdout) != 0) {
        const int errnum = errno;
        std::clearerr(stdout);
        return std::unexpected(Error(os::error_text(errnum)).context("writing standard output"));
    }
    return {};
}

Result<ps1::CardSummary> write_edited(const std::string& card, const ps1::Bytes& started_from,
                                      const ps1::Bytes& image) {
    auto summary = ps1::parse_raw(image);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);
    auto written = replace_file_atomically(os::to_path(card), image, started_from);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    return std::move(*summary);
}

Result<ps1::Bytes> read_target(const std::string& card, std::string_view command) {
    auto file = read_bounded(os::to_path(card));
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
    return std::move(file->bytes);
}

Result<RawCard> read_raw_card(const std::filesystem::path& path, std::string_view role) {
    auto file = read_bounded(path);
    if (!file) return std::unexpected(std::move(file).error());
    if (!ps1::is_raw_card(file->bytes)) {
        return fail(fmt::format(
            "{} source must be a raw .srm/.mcd memory-card image ({} bytes starting with MC)", role,
            ps1::kCardSize));
    }
    auto summary = ps1::parse_raw(file->bytes);
    if (!summary) return std::unexpected(std::move(summary).error());
    print_warnings(summary->warnings);
    return RawCard{std::move(file->bytes), std::move(*summary)};
}

}  // namespace quorvix::commands
