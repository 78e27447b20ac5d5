#include "commands/card_io.h"

#include <fmt/format.h>

#include <cstdio>

#include "ps1/card_file.h"
#include "safe_file.h"

namespace quorvix::commands {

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
    return RawCard{os::Bytes(file->bytes.begin(), file->bytes.end()), std::move(*summary)};
}

}  // namespace quorvix::commands
