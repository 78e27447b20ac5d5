// Fuzzes the emulator card-name rules: parse_card_file_name and the names
// formed from its result, plus the other pure path helpers of the module.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backup.h"
#include "fuzz_input.h"
#include "install/emulator.h"
#include "text.h"

namespace {

using namespace quorvix;
using namespace quorvix::install;

// Expects a result that parse_card_file_name accepted, since the name formed from it has to parse
// again.
void check_round_trip(const ParsedCardName& parsed) {
    // A name formed from a parsed stem parses back to the same base; the
    // DuckStation name carries the slot (1 when there was none).
    for (Emulator emu : {Emulator::RetroArch, Emulator::DuckStation}) {
        const std::string file = new_card_file_name(emu, parsed.base, parsed.slot);
        const std::string suffix = "." + std::string(card_extension(emu));
        // Checked before the subtraction below, which would wrap if the name were shorter than its
        // suffix.
        QUORVIX_FUZZ_CHECK(file.ends_with(suffix));
        const std::string stem = file.substr(0, file.size() - suffix.size());
        const Result<ParsedCardName> again = parse_card_file_name(stem);
        QUORVIX_FUZZ_CHECK(again.has_value());
        QUORVIX_FUZZ_CHECK(again->base == parsed.base);
        if (emu == Emulator::DuckStation) {
            QUORVIX_FUZZ_CHECK(again->slot == parsed.slot.value_or(1));
        } else {
            // The RetroArch name drops the slot, even when the parsed stem had one.
            QUORVIX_FUZZ_CHECK(!again->slot);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view stem(reinterpret_cast<const char*>(data), size);

    const Result<ParsedCardName> parsed = parse_card_file_name(stem);
    if (parsed) {
        // The base must be a prefix of the stem, so that substr below cuts off exactly what
        // follows it: for "Game (USA)_2" that is "_2".
        QUORVIX_FUZZ_CHECK(stem.starts_with(parsed->base));
        if (parsed->slot) {
            QUORVIX_FUZZ_CHECK(*parsed->slot >= 1);
            const std::string_view digits = stem.substr(parsed->base.size());
            QUORVIX_FUZZ_CHECK(digits.size() >= 2 && digits.front() == '_');
            QUORVIX_FUZZ_CHECK(digits.find('_', 1) == std::string_view::npos);
        } else {
            QUORVIX_FUZZ_CHECK(parsed->base == stem);
        }
        const std::string& base = parsed->base;
        // The last " (" opens the closing group, so earlier brackets belong to the title. The
        // group needs at least one character inside: "A (B)" has open 1 and size 5, just enough,
        // while "A ()" is one short.
        const std::size_t open = base.rfind(" (");
        QUORVIX_FUZZ_CHECK(open != std::string::npos && open > 0);
        QUORVIX_FUZZ_CHECK(base.ends_with(')') && base.size() >= open + 4);
        // open > 0 alone would let through a title made of spaces: with three spaces before
        // "(USA)", open is 2 and the text before it is blank.
        QUORVIX_FUZZ_CHECK(!text::trim_white_space(std::string_view(base).substr(0, open)).empty());
        check_round_trip(*parsed);
    } else {
        QUORVIX_FUZZ_CHECK(!parsed.error().message().empty());
    }

    // The other helpers take any text without failing.
    const std::filesystem::path path{std::string(stem)};
    (void)detect_emulator(path);
    (void)is_multi_disc(stem);
    const std::filesystem::path backup = backup_path(path);
    QUORVIX_FUZZ_CHECK(backup.native().ends_with(".quorvix-bak"));
    for (Emulator emu : {Emulator::RetroArch, Emulator::DuckStation}) {
        // Asked for whatever is_multi_disc answered, so the wording must hold for any stem, even
        // an empty one.
        const std::string warning = multi_disc_warning(stem, emu);
        QUORVIX_FUZZ_CHECK(warning.starts_with("warning: ") && warning.ends_with("\n"));
        // A path that yields no card name may fail here. When it succeeds, separators in the input
        // must not add a directory level below "saves" or lead out of it.
        if (const Result<std::filesystem::path> card = new_card_path(path, "saves", emu)) {
            QUORVIX_FUZZ_CHECK(card->parent_path() == "saves");
        }
    }
    return 0;
}
