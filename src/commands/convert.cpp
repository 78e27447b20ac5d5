#include "commands/convert.h"

#include <fmt/format.h>

#include <cstdio>

#include "commands/arguments.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/formats/gme.h"
#include "safe_file.h"

namespace quorvix::commands {

void define(CLI::App& sub, Convert& into) {
    add_format_option(sub, into.format, ps1::card_writers(), "Container to write", "OUTPUT");
    add_positional(sub, "INPUT", ValueKind::Card, into.input,
                   "Card file to read, in any container");
    add_positional(sub, "OUTPUT", ValueKind::File, into.output,
                   "New file to write; an existing file is never replaced");
}

// The card goes into the new container byte for byte, whatever container it
// came in (the same one included: that rewrites a DexDrive header, re-signs a
// VMP). The input is only read, and nothing that exists at the output is
// replaced.
Result<void> run(const Convert& command) {
    const fs::path input = os::to_path(command.input);
    const fs::path output = os::to_path(command.output);
    const OutputFormat chosen = output_format(ps1::card_writers(), command.format, output);
    const ps1::CardFileFormat* writer = ps1::find_card_writer(chosen.name);
    if (writer == nullptr) return fail(fmt::format("unknown card format '{}'", chosen.name));

    auto file = read_bounded(input, ps1::kCardReadBound);
    if (!file) return std::unexpected(std::move(file.error()));
    const ByteView content = file->bytes;
    const ps1::CardFileFormat* format = ps1::format_of(content);
    if (format == nullptr) {
        // A file quorvix cannot read is told what it always was: what the
        // DexDrive parser finds wrong with it, with the file's length.
        if (auto gme = ps1::parse_gme(content, file->length); !gme)
            return std::unexpected(std::move(gme.error()));
    } else if (ps1::is_raw_card(content) && writer == format) {
        return fail(
            fmt::format("input '{}' is already a raw memory-card image ({} bytes); copy "
                        "or rename it instead of converting",
                        display_path(input), ps1::kCardSize));
    } else if (format->single_save) {
        return fail(fmt::format(
            "input '{}' is a single save ({}), not a memory card; use export to write it in "
            "another save format, or import to put it on a card",
            display_path(input), format->title));
    }

    auto loaded = ps1::view_card(content, command.input);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    print_warnings(loaded->warnings);

    // The card is checked and its findings shown, but written exactly as read.
    auto summary = ps1::parse_raw(loaded->card());
    if (!summary) return std::unexpected(std::move(summary.error()));
    print_warnings(summary->warnings);

    auto converted = writer->write_card(loaded->card());
    if (!converted) return std::unexpected(std::move(converted.error()));
    auto written = write_output_atomically(output, *converted);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    print_warnings(chosen.warnings);
    fmt::print(stderr, "Converted {} ({} save(s)) to {}\n", display_path(input),
               summary->saves.size(), display_path(output));
    return {};
}

}  // namespace quorvix::commands
