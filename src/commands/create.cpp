/*
 * Makes a new card file holding a blank formatted card. The typed format and the output path
 * together settle a format name, that name selects a writer, and the writer turns the blank card
 * into the container's bytes, which then go to disk in one atomic write.
 */
#include "commands/create.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "safe_file.h"

namespace quorvix::commands {

void define(CLI::App& sub, Create& into) {
    add_format_option(sub, into.format, ps1::card_writers(), "Container to write", "CARD");
    add_positional(sub, "CARD", ValueKind::File, into.card,
                   "New card file to write; an existing file is never replaced");
}

// Nothing that exists at CARD is replaced.
Result<void> run(const Create& command) {
    const fs::path card = os::to_path(command.card);
    const OutputFormat chosen = output_format(ps1::card_writers(), command.format, card);
    const ps1::CardFileFormat* writer = ps1::find_card_writer(chosen.name);
    if (writer == nullptr) return fail(fmt::format("unknown card format '{}'", chosen.name));

    // The whole content exists in memory before the output is touched, so a writer that fails
    // leaves no file behind.
    auto content = writer->write_card(ps1::formatted_card());
    if (!content) return std::unexpected(std::move(content.error()));
    auto written = write_output_atomically(card, *content);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    // Reached only once the file is written; a failed run reports just its error.
    print_warnings(chosen.warnings);
    fmt::print(stderr, "Created blank card {} ({})\n", display_path(card), writer->written_as);
    return {};
}

}  // namespace quorvix::commands
