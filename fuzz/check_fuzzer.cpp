// Fuzzes check (check_file, check_card, check_container) on any bytes: the
// input as a whole card file, the card its compact form describes
// (fuzz_input.h), and that card in each container quorvix writes. Nothing
// may crash, and every finding names a slot inside the card, or none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/formats/raw.h"
#include "ps1/health.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

void check_findings(const std::vector<Finding>& findings) {
    for (const Finding& f : findings) {
        QUORVIX_FUZZ_CHECK(!code_name(f.code).empty());
        if (f.slot) {
            QUORVIX_FUZZ_CHECK(*f.slot >= 1 && *f.slot <= kSlotCount);
            QUORVIX_FUZZ_CHECK(f.text.starts_with(fmt::format("slot {}: ", *f.slot)));
        } else {
            QUORVIX_FUZZ_CHECK(!f.text.starts_with("slot "));
        }
    }
}

// Every checksum warning of the save table is a finding, word for word.
void check_agrees_with_the_save_table(ByteView card, const std::vector<Finding>& findings) {
    Result<CardSummary> summary = parse_raw(card);
    if (!summary) return;
    for (const std::string& warning : summary->warnings) {
        if (!warning.ends_with("checksum mismatch")) continue;
        bool found = false;
        for (const Finding& f : findings) found = found || f.text == warning;
        QUORVIX_FUZZ_CHECK(found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    if (Result<std::vector<Finding>> findings = check_file(input, "fuzz"))
        check_findings(*findings);

    const bool force_signature = size == 0 || (data[0] & 1) == 0;
    const Bytes card = fuzz::expand_card(input, force_signature);
    const std::vector<Finding> findings = check_card(card);
    check_findings(findings);
    check_agrees_with_the_save_table(card, findings);

    for (const CardFileFormat* writer : card_writers()) {
        Result<Bytes> file = writer->write_card(card);
        QUORVIX_FUZZ_CHECK(file.has_value());
        Result<std::vector<Finding>> in_container = check_file(*file, "fuzz");
        if (!force_signature && writer != &kRawFormat) continue;  // may be no card file at all
        QUORVIX_FUZZ_CHECK(in_container.has_value());
        // A container quorvix wrote has nothing of its own to find.
        QUORVIX_FUZZ_CHECK(*in_container == findings);
    }
    return 0;
}
