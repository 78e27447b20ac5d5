// Fuzzes repair (plan_repair, rewrap_card) on the card a compact input
// describes (fuzz_input.h), written in one of the containers repair writes,
// with the container's own data possibly damaged.
//
// Input: a mode byte (bits 0..1 the container: raw, gme, vmp, mcx; bit 2
// damages the container's own data; bit 3 clears the card's signature), then
// the compact card.
//
// The repaired file, checked again, has no finding of a kind repair mends;
// what repair leaves alone is exactly what is found then; a second repair
// has nothing to do; and only directory frames of mended slots, the header
// frame's checksum and the container's own data change.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/containers.h"
#include "ps1/gme.h"
#include "ps1/health.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

constexpr std::array<std::string_view, 4> kContainers = {"raw", "gme", "vmp", "mcx"};

void damage_container(Bytes& file, std::string_view format) {
    if (format == "gme") file[kGmeStatesOffset + 3] ^= 0x01;
    if (format == "vmp") file[kVmpSignatureLayout.signature_offset] ^= 0x01;
    if (format == "mcx") file.back() ^= 0x01;  // the checksum's last plain-text block
}

// The bytes repair may change in a card: the header frame's checksum, and
// the directory frames of the slots with a finding it mends.
void check_changes_stay_in_mended_frames(ByteView before, ByteView after,
                                         const std::vector<Finding>& findings) {
    QUORVIX_FUZZ_CHECK(after.size() == before.size());
    std::array<bool, kSlotCount> mended{};
    for (const Finding& f : findings) {
        if (is_mendable(f.code) && f.slot) mended[*f.slot - 1] = true;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i] || i == kChecksumOffset) continue;
        const std::size_t frame = i / kFrameSize;
        QUORVIX_FUZZ_CHECK(frame >= 1 && frame <= kSlotCount && mended[frame - 1]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::string_view format = kContainers[mode & 3];
    Bytes card = fuzz::expand_card(in.take(fuzz::kCompactCardSize), (mode & 8) == 0);

    Bytes file = *find_card_writer(format)->write(card);
    if (mode & 4) damage_container(file, format);
    Result<CardFile> read = read_card_file(file, "fuzz");
    if (!read) {
        // Only a card without its signature can be no card file at all.
        QUORVIX_FUZZ_CHECK((mode & 8) != 0 && format != "raw");
        return 0;
    }
    QUORVIX_FUZZ_CHECK(read->format == format);
    QUORVIX_FUZZ_CHECK(std::ranges::equal(read->card(), card));

    Result<RepairPlan> plan = plan_repair(file, *read);
    QUORVIX_FUZZ_CHECK(plan.has_value());
    Result<std::vector<Finding>> after = check_file(plan->file, "fuzz");
    QUORVIX_FUZZ_CHECK(after.has_value());
    for (const Finding& f : *after) QUORVIX_FUZZ_CHECK(!is_mendable(f.code));
    QUORVIX_FUZZ_CHECK(*after == plan->left);

    Result<CardFile> reread = read_card_file(plan->file, "fuzz");
    QUORVIX_FUZZ_CHECK(reread.has_value() && reread->format == format);
    check_changes_stay_in_mended_frames(card, reread->card(), check_card(card));
    Result<RepairPlan> again = plan_repair(plan->file, *reread);
    QUORVIX_FUZZ_CHECK(again.has_value() && again->changes.empty());
    QUORVIX_FUZZ_CHECK(again->file == plan->file);
    return 0;
}
