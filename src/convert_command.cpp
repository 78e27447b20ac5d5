#include <fmt/format.h>

#include <cstdio>

#include "card_file.h"
#include "ps1/gme.h"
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
    auto file = read_card_file(input);
    if (!file) return std::unexpected(std::move(file.error()));
    const ps1::Bytes& content = file->bytes;
    if (content.size() == ps1::kCardSize && content[0] == 'M' && content[1] == 'C') {
        return fail(
            fmt::format("input '{}' is already a raw memory-card image ({} bytes); copy "
                        "or rename it instead of converting",
                        display_path(input), ps1::kCardSize));
    }

    // Any other length is refused by the DexDrive parser, with the file's length.
    auto gme = ps1::parse_gme(content, file->length);
    if (!gme) return std::unexpected(std::move(gme.error()));
    print_warnings(gme->warnings);

    // The card is checked and its findings shown, but written exactly as read.
    auto summary = ps1::parse_raw(gme->card.raw);
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);

    auto written = write_output_atomically(output, gme->card.raw);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    fmt::print(stderr, "Converted {} ({} save(s)) to {}\n", display_path(input),
               summary->saves.size(), display_path(output));
    return {};
}

}  // namespace quorvix
