#include "commands/create.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "os.h"
#include "ps1/card.h"
#include "ps1/containers.h"
#include "ps1/gme.h"
#include "ps1/signature.h"
#include "safe_file.h"

namespace quorvix::commands {

namespace {

struct Writer {
    std::string_view name;
    Result<ps1::Bytes> (*write)(ps1::ByteView card);
};

Result<ps1::Bytes> as_raw(ps1::ByteView card) { return ps1::Bytes(card.begin(), card.end()); }

// The containers a card can be written in, by their -t/--to names.
constexpr std::array kWriters{
    Writer{"raw", as_raw},      Writer{"gme", ps1::to_gme},      Writer{"vgs", ps1::to_vgs},
    Writer{"vmp", ps1::to_vmp}, Writer{"mcx", ps1::mcx_encrypt},
};

}  // namespace

void define(CLI::App& sub, Create& into) {
    std::vector<std::string> names;
    names.reserve(kWriters.size());
    for (const Writer& w : kWriters) names.emplace_back(w.name);
    sub.add_option("-t,--to", into.format,
                   "Container to write: raw (default), gme, vgs, vmp or mcx")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(names));
    add_positional(sub, "CARD", into.card);
}

// Nothing that exists at CARD is replaced.
Result<void> run(const Create& command) {
    const fs::path card = os::to_path(command.card);
    const Writer* writer = nullptr;
    for (const Writer& w : kWriters) {
        if (w.name == command.format) writer = &w;
    }
    if (writer == nullptr) return fail(fmt::format("unknown card format '{}'", command.format));

    auto content = writer->write(ps1::formatted_card());
    if (!content) return std::unexpected(std::move(content.error()));
    auto written = write_output_atomically(card, *content);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    fmt::print(stderr, "Created blank card {} ({})\n", display_path(card), writer->name);
    return {};
}

}  // namespace quorvix::commands
