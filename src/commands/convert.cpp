#include "commands/convert.h"

#include <fmt/format.h>

#include <cstdio>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/gme.h"
#include "safe_file.h"

namespace quorvix::commands {

void define(CLI::App& sub, Convert& into) {
    add_positional(sub, "INPUT", into.input);
    add_positional(sub, "OUTPUT", into.output);
}

// The card is written byte for byte. The input is only read, and nothing that
// exists at the output is replaced.
Result<void> run(const Convert& command) {
    const fs::path input = os::to_path(command.input);
    const fs::path output = os::to_path(command.output);
    auto file = read_bounded(input);
    if (!file) return std::unexpected(std::move(file.error()));
    const ps1::ByteView content = file->bytes;
    if (ps1::is_raw_card(content)) {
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

}  // namespace quorvix::commands
