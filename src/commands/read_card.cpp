/*
 * Copies a whole memory card from a device on a serial port into a new card file, or lists the
 * serial ports. run() settles the container and the output name first, then opens the device,
 * reads all frames into memory, lets go of the port and writes the file. Only after that is the
 * image parsed, for its warnings and the number of saves in the closing message. What the parse
 * finds can't undo the file already written.
 */
#include "commands/read_card.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "prompt.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

namespace {

// Finding no ports counts as success: the notice goes to stderr and stdout stays empty, so a
// script reading stdout sees zero lines. Otherwise the names are gathered into one string, one per
// line, and written at once.
Result<void> list_ports() {
    const std::vector<std::string> ports = os::list_serial_ports();
    if (ports.empty()) {
        (void)std::fputs("No serial ports found\n", stderr);
        return {};
    }
    std::string out;
    for (const std::string& port : ports) out += text::visible(port) + "\n";
    return write_stdout(out);
}

}  // namespace

void define(CLI::App& sub, ReadCard& into) {
    define_device_options(sub, into.device);
    add_format_option(sub, into.format, ps1::card_writers(), "Container to write", "OUTPUT");
    add_flag(sub, "--list-ports", into.list_ports, "List the serial ports found and read nothing");
    // Required unless --list-ports is given, which takes neither.
    add_optional_positional(sub, "PORT", ValueKind::Port, into.port, kPortHelp, into.has_port);
    add_optional_positional(sub, "OUTPUT", ValueKind::File, into.output,
                            "New card file to write; an existing file is never replaced",
                            into.has_output);
    add_usage_forms(sub, {{"PORT OUTPUT", ""}, {"--list-ports", ""}});
    // The parser accepts both positionals as optional, so this check is what makes them required.
    // It captures `into` by reference because the fields are filled in after define() returns;
    // `into` must therefore outlive the parsing. With neither given, PORT is the one reported.
    add_usage_check(sub, [&into]() -> std::optional<std::string> {
        if (into.list_ports && (into.has_port || into.has_output))
            return "--list-ports takes no PORT or OUTPUT";
        if (!into.list_ports && !into.has_port) return "PORT is required";
        if (!into.list_ports && !into.has_output) return "OUTPUT is required";
        return std::nullopt;
    });
}

// Nothing that exists at OUTPUT is replaced, and a read that fails writes
// nothing.
Result<void> run(const ReadCard& command) {
    if (command.list_ports) return list_ports();
    const fs::path output = os::to_path(command.output);
    const OutputFormat chosen = output_format(ps1::card_writers(), command.format, output);
    const ps1::CardFileFormat* writer = ps1::find_card_writer(chosen.name);
    if (writer == nullptr) return fail(fmt::format("unknown card format '{}'", chosen.name));
    // Refused before the card is read rather than after.
    if (auto fresh = check_new_output(output); !fresh) return fresh;

    auto reader = open_card_reader(command.port, command.device);
    if (!reader) return std::unexpected(std::move(reader.error()));
    auto raw = read_whole_card(*reader, "Reading frames");
    if (!raw) return std::unexpected(std::move(raw.error()));
    // Both texts are taken while the port is still held, since the closing message needs them
    // after the reset below.
    const std::string device = reader->device->description();
    const std::string port = reader->port_name();
    reader->port.reset();

    // The container is built in memory first, so an error here leaves no file behind.
    auto content = writer->write_card(*raw);
    if (!content) return std::unexpected(std::move(content.error()));
    auto written = write_output_atomically(output, *content);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    print_warnings(chosen.warnings);

    // The card is kept as read, formatted or not.
    std::size_t saves = 0;
    // A card that can't be parsed is still a successful read: the file stays, a warning gives the
    // reason, and the closing message reports 0 saves.
    auto summary = ps1::parse_raw(*raw);
    if (summary) {
        print_warnings(summary->warnings);
        saves = summary->saves.size();
    } else {
        print_warnings({fmt::format("the card read is not a formatted memory card ({})",
                                    summary.error().message())});
    }
    fmt::print(stderr, "Read {} frame(s) from {} ({}) to {} ({} save(s))\n", devices::kFrameCount,
               port, device, display_path(output), saves);
    return {};
}

}  // namespace quorvix::commands
