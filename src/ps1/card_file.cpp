/*
 * Identifies a card or save file by checking its bytes against one constant table of format rows,
 * then lets the matching row unwrap it. view_card is the main path: format_of picks the row, the
 * row's unwrap builds the CardView, and view_card adds the row's address and a warning when blocks
 * are missing. load_import_source runs the same path and replaces the refusal. The read bound, the
 * writer lists and the refusal texts are computed from the same table, so changing a row's fields
 * changes them too.
 */
#include "ps1/card_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ps1/formats/gme.h"
#include "ps1/formats/mcs.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/psv.h"
#include "ps1/formats/psx_card.h"
#include "ps1/formats/psx_save.h"
#include "ps1/formats/raw.h"
#include "ps1/formats/raw_save.h"
#include "ps1/formats/vgs.h"
#include "ps1/formats/vmp.h"
#include "text.h"

namespace quorvix::ps1 {

namespace {

// Every format, in the order the refusals list them.
constexpr std::array<const CardFileFormat*, 10> kFormats = {
    &kGmeFormat, &kRawFormat, &kVgsFormat,     &kPsxCardFormat, &kVmpFormat,
    &kMcxFormat, &kMcsFormat, &kRawSaveFormat, &kPsxSaveFormat, &kPsvFormat,
};

// One byte past the longest row's length. The rows are constant-initialised,
// so they are read here before any dynamic initialisation.
std::size_t read_bound() {
    std::size_t longest = 0;
    // With the DexDrive length, 134976, as the longest, the bound comes out as 134977.
    for (const CardFileFormat* format : kFormats) longest = std::max(longest, format->max_length);
    return longest + 1;
}

// The rows written by `writer`, `first` (the default) first, then the others
// in the table's order.
template <auto Writer>
std::vector<const CardFileFormat*> writers(const CardFileFormat& first) {
    std::vector<const CardFileFormat*> out{&first};
    for (const CardFileFormat* format : kFormats) {
        // `first` is skipped by address, so the default is not listed twice. A null writer member
        // marks a format that can be read but not written in this role.
        if (format != &first && format->*Writer != nullptr) out.push_back(format);
    }
    return out;
}

// The row of `rows` that -t/--to names `name`, or nullptr.
const CardFileFormat* written_as(std::span<const CardFileFormat* const> rows,
                                 std::string_view name) {
    // The search stays within `rows`, so the same name can mean a card format in one list and a
    // save format in the other.
    const auto found = std::ranges::find(rows, name, &CardFileFormat::written_as);
    return found != rows.end() ? *found : nullptr;
}

// Every row the refusals name as `text` describes it: "A or B", "A, B or C".
std::string accepted(std::string_view CardFileFormat::* text) {
    std::vector<std::string> named;
    for (const CardFileFormat* format : kFormats) {
        if (!(format->*text).empty()) {
            // The text is a format string chosen at run time, hence fmt::runtime. A row's text may
            // use max_length through a placeholder or leave it out, but a literal brace in it must
            // be doubled.
            named.push_back(fmt::format(fmt::runtime(format->*text), format->max_length));
        }
    }
    std::string out;
    for (std::size_t i = 0; i < named.size(); ++i) {
        // For three names, i = 1 adds ", " and i = 2, the last, adds " or ": "A, B or C".
        if (i > 0) out += i + 1 == named.size() ? " or " : ", ";
        out += named[i];
    }
    return out;
}

// "{what the refusal expects}; also read: {every other row}".
std::string accepted_in_all(std::string_view CardFileFormat::* text) {
    // A row that filled both `text` and also_read would be named twice, so each row fills one or
    // the other.
    return accepted(text) + "; also read: " + accepted(&CardFileFormat::also_read);
}

}  // namespace

const std::size_t kCardReadBound = read_bound();

std::span<const CardFileFormat* const> card_file_formats() { return kFormats; }

std::span<const CardFileFormat* const> card_writers() {
    // Built on the first call and not changed after it, so the returned span stays valid for later
    // callers.
    static const std::vector<const CardFileFormat*> rows =
        writers<&CardFileFormat::write_card>(kRawFormat);
    return rows;
}

const CardFileFormat* find_card_writer(std::string_view name) {
    return written_as(card_writers(), name);
}

std::span<const CardFileFormat* const> save_writers() {
    static const std::vector<const CardFileFormat*> rows =
        writers<&CardFileFormat::write_save>(kMcsFormat);
    return rows;
}

const CardFileFormat* find_save_writer(std::string_view name) {
    return written_as(save_writers(), name);
}

const CardFileFormat* format_of(ByteView content) {
    for (const CardFileFormat* format : kFormats) {
        // The test is `<=` because a row may take several lengths: a DexDrive file cut after two
        // blocks has 3904 + 2 x 8192 = 20288 bytes. Shorter content therefore reaches recognises,
        // which must check the exact length itself.
        if (content.size() <= format->max_length && format->recognises(content)) return format;
    }
    return nullptr;
}

const CardFileFormat* in_place_format(std::uint64_t length) {
    for (const CardFileFormat* format : kFormats) {
        // Contents are not looked at here, and the length must equal the row's maximum, so a
        // DexDrive file cut to 20288 bytes gets nullptr.
        if (format->card_in_place && format->max_length == length) return format;
    }
    return nullptr;
}

bool is_raw_card(ByteView content) { return format_of(content) == &kRawFormat; }

bool is_raw_sized(ByteView content) { return content.size() == kRawFormat.max_length; }

Result<CardView> view_card(ByteView content, const std::string& path) {
    if (const CardFileFormat* format = format_of(content)) {
        // unwrap can still fail on content its row recognised; that error is returned as it is.
        Result<CardView> view = format->unwrap(content);
        if (!view) return view;
        view->format = format;
        if (view->blocks_held < kBlockCount) {
            view->warnings.push_back(fmt::format("{} holds {} of {} blocks; the rest read as free",
                                                 text::visible(path), view->blocks_held,
                                                 kBlockCount));
        }
        return view;
    }
    return fail(fmt::format("unsupported card format for '{}': expected {}", text::visible(path),
                            accepted_in_all(&CardFileFormat::in_short)));
}

Result<CardView> load_import_source(ByteView content, std::uint64_t file_length,
                                    const std::string& path) {
    // Any failure is replaced below, including one from unwrap. The choice of row rests on
    // `content`; `file_length` goes into the message alone.
    Result<CardView> loaded = view_card(content, path);
    if (loaded) return loaded;
    return fail(fmt::format("source must be {}: found {} bytes in '{}'",
                            accepted_in_all(&CardFileFormat::in_full), file_length,
                            text::visible(path)));
}

std::vector<std::size_t> missing_slots(std::span<const std::size_t> chain,
                                       std::size_t blocks_held) {
    // `blocks_held` counts block 0. For chain {3, 1, 6} with 7 blocks held, slots 3 and 1 need
    // blocks 4 and 2, which are there, while slot 6 needs block 7, which is not.
    std::vector<std::size_t> missing;
    for (const std::size_t slot : chain) {
        // Slot k's data is block k + 1; a chain that loops names a slot more
        // than once.
        if (slot + 1 >= blocks_held && std::ranges::find(missing, slot) == missing.end()) {
            missing.push_back(slot);
        }
    }
    return missing;
}

std::string missing_blocks_text(std::span<const std::size_t> missing, std::size_t blocks_held) {
    std::string slots;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) slots += i + 1 == missing.size() ? " and " : ", ";
        slots += fmt::format("{}", missing[i] + 1);
    }
    // Expects at least one missing slot; an empty list would leave a gap where the slot numbers
    // go.
    return fmt::format("the file lacks the save's block{} in slot{} {} (it holds {} of {} blocks)",
                       missing.size() == 1 ? "" : "s", missing.size() == 1 ? "" : "s", slots,
                       blocks_held, kBlockCount);
}

}  // namespace quorvix::ps1
