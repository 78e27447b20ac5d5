#include <fmt/format.h>

#include <cstdio>

#include "commands/card_io.h"
#include "gme.h"
#include "handlers.h"
#include "os.h"
#include "ps1/card.h"
#include "safe_file.h"

namespace quorvix {

// Writes the raw card inside a DexDrive file to a new file, byte for byte.
// The input is only read, and nothing that exists at the output is replaced.
Result<void> run_convert(const std::string& input_text, const std::string& output_text) {
    const fs::path input = os::to_path(input_text);
    const fs::path output = os::to_path(output_text);
    auto file = commands::read_card_file(input);
    if (!file) return std::unexpected(std::move(file.error()));
    const Bytes& content = file->bytes;
    if (commands::is_raw_card(content)) {
        return fail(
            fmt::format("input '{}' is already a raw memory-card image ({} bytes); copy "
                        "or rename it instead of converting",
                        display_path(input), ps1::kCardSize));
    }

    // Any other length is refused by the DexDrive parser, with the file's length.
    auto gme = parse_gme(content, file->length);
    if (!gme) return std::unexpected(std::move(gme.error()));
    commands::print_warnings(gme->warnings);

    // The card is checked and its findings shown, but written exactly as read.
    auto summary = ps1::parse_raw(gme->card.raw);
    if (!summary) return std::unexpected(std::move(summary.error()));
    commands::print_warnings(summary->warnings);

    auto written = write_output_atomically(output, gme->card.raw);
    if (!written) return std::unexpected(std::move(written.error()));
    commands::print_warnings(*written);
    fmt::print(stderr, "Converted {} ({} save(s)) to {}\n", display_path(input),
               summary->saves.size(), display_path(output));
    return {};
}

}  // namespace quorvix
