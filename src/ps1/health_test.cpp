#include "ps1/health.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "ps1/card_file.h"
#include "ps1/crypto.h"
#include "ps1/facts.h"
#include "ps1/formats/gme.h"
#include "ps1/formats/mcs.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/psv.h"
#include "ps1/formats/psx_save.h"
#include "ps1/formats/raw_save.h"
#include "ps1/formats/signing.h"
#include "ps1/formats/vmp.h"
#include "ps1/save_file.h"
#include "testing/builder.h"
#include "testing/samples.h"

namespace quorvix::ps1 {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// A card with a one-block save in slot 1, a three-block save in slots
// 4 -> 2 -> 7 and a deleted one-block save in slot 6.
Bytes base_card() {
    Bytes card = blank_card();
    write_save(card, named_save("ONE00001", {0}));
    write_save(card, named_save("THREE001", {3, 1, 6}));
    write_save(card, named_save("GONE0001", {5}, true));
    return card;
}

// The offset of the first byte where two files differ (or where the shorter
// ends), or nothing when they are equal.
std::optional<std::size_t> first_difference(ByteView a, ByteView b) {
    const auto [at, _] = std::ranges::mismatch(a, b);
    if (at == a.end() && a.size() == b.size()) return std::nullopt;
    return static_cast<std::size_t>(at - a.begin());
}

// "code: text" for each finding, as the tables spell them.
std::vector<std::string> spelled(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    out.reserve(findings.size());
    for (const Finding& f : findings) out.push_back(std::string(code_name(f.code)) + ": " + f.text);
    return out;
}

void put_u32le(Bytes& card, std::size_t offset, std::uint32_t value) {
    for (std::size_t b = 0; b < 4; ++b)
        card[offset + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// What format_slots writes into a frame, without touching the data block.
void free_frame(Bytes& card, std::size_t index) {
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(frame_offset(index)), kFrameSize, 0);
    set_frame(card, index, 0xA0, kNoLink);
}

// A save whose three name fields hold `fill` (spaces or nothing).
SaveSpec nameless_save(std::vector<std::size_t> slots, const std::string& fill,
                       bool deleted = false) {
    SaveSpec save = named_save("", std::move(slots), deleted);
    save.region = fill;
    save.product_code = fill;
    save.identifier = fill;
    return save;
}

// A four-block save in slots 12..15, as on a card seen in the wild.
void add_four_block_save(Bytes& card) {
    write_save(card, named_save("FOUR0001", {11, 12, 13, 14}));
}

// Slot `index`'s link byte set to `link`, its stored checksum left as it was.
void damage_link(Bytes& card, std::size_t index, std::uint8_t link) {
    card[frame_offset(index) + kLinkOffset] = link;
}

// The same, with the checksum made to agree, as another tool would have.
void reseal_link(Bytes& card, std::size_t index, std::uint8_t link) {
    damage_link(card, index, link);
    fix_checksum(card, index);
}

struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::vector<std::string> findings;
    std::vector<std::string> changes;
    // What repair should do to the damaged card; empty when it leaves it alone.
    std::function<void(Bytes&)> mend;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> kCases = {
        {"header without MC",
         [](Bytes& c) {
             c[0] = 'm';
             c[kChecksumOffset] = frame_checksum(ByteView(c).first(kFrameSize));
         },
         {"header-signature: header frame does not start with the MC signature"},
         {},
         {}},
        {"header checksum",
         [](Bytes& c) { c[kChecksumOffset] = 0x00; },
         {"header-checksum: header frame checksum is 0x00, should be 0x0E"},
         {"header frame: set the checksum to 0x0E (was 0x00)"},
         [](Bytes& c) { c[kChecksumOffset] = 0x0E; }},
        {"directory checksum",
         [](Bytes& c) { c[frame_offset(1) + 100] ^= 0x01; },
         {"directory-checksum: slot 2: directory checksum mismatch"},
         {"slot 2: set the directory checksum to 0x2C (was 0x2D)"},
         [](Bytes& c) { fix_checksum(c, 1); }},
        {"unknown state",
         [](Bytes& c) { set_frame(c, 9, 0x00, kNoLink); },
         {"unknown-state: slot 10: unknown state byte 0x00"},
         {},
         {}},
        // A broken chain is left as it is, and so is every frame that could
        // continue it.
        {"link out of range",
         [](Bytes& c) { set_frame(c, 1, 0x52, 0x20); },
         {"link-out-of-range: slot 4: chain runs off the card after 2 blocks (link 0x20)",
          "orphan: slot 7: last block that no save reaches"},
         {},
         {}},
        {"link to a free frame",
         [](Bytes& c) { set_frame(c, 1, 0x52, 9); },
         {"link-to-free: slot 4: chain leads into free slot 10 after 2 blocks",
          "orphan: slot 7: last block that no save reaches"},
         {},
         {}},
        {"chain loop",
         [](Bytes& c) { set_frame(c, 6, 0x52, 1); },
         {"chain-loop: slot 4: chain loops back to slot 2 after 3 blocks"},
         {},
         {}},
        {"chain ends at a middle block",
         [](Bytes& c) { set_frame(c, 1, 0x52, kNoLink); },
         {"chain-short: slot 4: chain ends after 2 blocks without a last block",
          "orphan: slot 7: last block that no save reaches"},
         {},
         {}},
        {"chain leads into another save",
         [](Bytes& c) { set_frame(c, 1, 0x52, 0); },
         {"chain-short: slot 4: chain leads into slot 1, the first block of a save, after 2 "
          "blocks",
          "orphan: slot 7: last block that no save reaches"},
         {},
         {}},
        // One damaged link byte in a four-block save; the frame's stored
        // checksum is the one of the right link, so the link is restored.
        {"link of a middle block into a free frame, its checksum the old one",
         [](Bytes& c) {
             add_four_block_save(c);
             damage_link(c, 12, 0x0A);
         },
         {"link-to-free: slot 12: chain leads into free slot 11 after 2 blocks",
          "directory-checksum: slot 13: directory checksum mismatch",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {"slot 13: restore the link to slot 14 that its checksum records (was slot 11)"},
         add_four_block_save},
        {"first link off the card, its checksum the old one",
         [](Bytes& c) {
             add_four_block_save(c);
             damage_link(c, 11, 0x20);
         },
         {"directory-checksum: slot 12: directory checksum mismatch",
          "link-out-of-range: slot 12: chain runs off the card after 1 block (link 0x20)",
          "orphan: slot 13: middle block that no save reaches",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {"slot 12: restore the link to slot 13 that its checksum records (was 0x20)"},
         add_four_block_save},
        // A link into the last block makes a chain that holds together but is
        // shorter than its size field.
        {"link past a middle block, its checksum the old one",
         [](Bytes& c) {
             add_four_block_save(c);
             damage_link(c, 12, 0x0E);
         },
         {"size-field: slot 12: size field says 32768 bytes; the chain has 3 blocks (24576 bytes)",
          "directory-checksum: slot 13: directory checksum mismatch",
          "orphan: slot 14: middle block that no save reaches"},
         {"slot 13: restore the link to slot 14 that its checksum records (was slot 15)"},
         add_four_block_save},
        // The block the damaged link led to is no save's once the link is
        // restored: nothing can lead to it.
        {"link into a stray last block, its checksum the old one",
         [](Bytes& c) {
             add_four_block_save(c);
             set_frame(c, 10, 0x53, kNoLink);
             damage_link(c, 12, 0x0A);
         },
         {"size-field: slot 12: size field says 32768 bytes; the chain has 3 blocks (24576 bytes)",
          "directory-checksum: slot 13: directory checksum mismatch",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {"slot 11: make the last block that no save reaches a free frame (its data block is "
          "kept)",
          "slot 13: restore the link to slot 14 that its checksum records (was slot 11)"},
         [](Bytes& c) {
             add_four_block_save(c);
             free_frame(c, 10);
         }},
        // With the checksum made to agree, nothing vouches for another link:
        // the chain, its frames and the frames that could continue it stay.
        {"link of a middle block into a free frame, resealed",
         [](Bytes& c) {
             add_four_block_save(c);
             reseal_link(c, 12, 0x0A);
         },
         {"link-to-free: slot 12: chain leads into free slot 11 after 2 blocks",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {},
         {}},
        {"first link off the card, resealed, a stray checksum in a block it could lead to",
         [](Bytes& c) {
             add_four_block_save(c);
             reseal_link(c, 11, 0x20);
             c[frame_offset(13) + 100] ^= 0x01;
         },
         {"link-out-of-range: slot 12: chain runs off the card after 1 block (link 0x20)",
          "orphan: slot 13: middle block that no save reaches",
          "directory-checksum: slot 14: directory checksum mismatch",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {},
         {}},
        {"link past a middle block, resealed",
         [](Bytes& c) {
             add_four_block_save(c);
             reseal_link(c, 12, 0x0E);
         },
         {"size-field: slot 12: size field says 32768 bytes; the chain has 3 blocks (24576 bytes)",
          "orphan: slot 14: middle block that no save reaches"},
         {},
         {}},
        // A frame whose state byte is damaged may be the chain's next block:
        // its checksum, the evidence of the old state, is kept.
        {"chain into a frame of unknown state",
         [](Bytes& c) {
             add_four_block_save(c);
             c[frame_offset(13) + kStateOffset] = 0x12;
         },
         {"chain-short: slot 12: chain leads into slot 14, whose state is unknown, after 2 blocks",
          "directory-checksum: slot 14: directory checksum mismatch",
          "unknown-state: slot 14: unknown state byte 0x12",
          "orphan: slot 15: last block that no save reaches"},
         {},
         {}},
        // A stored checksum that vouches for a link which completes no chain
        // of the size field's length is no mend.
        {"a checksum that vouches for a link to a free frame",
         [](Bytes& c) {
             add_four_block_save(c);
             reseal_link(c, 11, 0x20);
             c[frame_offset(11) + kChecksumOffset] ^= 0x20 ^ 0x09;
         },
         {"directory-checksum: slot 12: directory checksum mismatch",
          "link-out-of-range: slot 12: chain runs off the card after 1 block (link 0x20)",
          "orphan: slot 13: middle block that no save reaches",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {},
         {}},
        // Only a chain that leaves no frame to continue it has its size field
        // set; a broken chain elsewhere leaves the stray frames alone too.
        {"a broken chain and a stray checksum elsewhere",
         [](Bytes& c) {
             add_four_block_save(c);
             reseal_link(c, 12, 0x0A);
             c[frame_offset(1) + 100] ^= 0x01;
         },
         {"directory-checksum: slot 2: directory checksum mismatch",
          "link-to-free: slot 12: chain leads into free slot 11 after 2 blocks",
          "orphan: slot 14: middle block that no save reaches",
          "orphan: slot 15: last block that no save reaches"},
         {"slot 2: set the directory checksum to 0x2C (was 0x2D)"},
         [](Bytes& c) { fix_checksum(c, 1); }},
        {"orphaned frames, a deleted one among them",
         [](Bytes& c) {
             set_frame(c, 11, 0x53, kNoLink);
             set_frame(c, 12, 0xA2, 13);
             c[block_offset(11)] = 0x77;
         },
         {"orphan: slot 12: last block that no save reaches",
          "orphan: slot 13: deleted middle block that no save reaches"},
         {"slot 12: make the last block that no save reaches a free frame (its data block is "
          "kept)",
          "slot 13: make the deleted middle block that no save reaches a free frame (its data "
          "block is kept)"},
         [](Bytes& c) {
             free_frame(c, 11);
             free_frame(c, 12);
         }},
        {"block in two chains",
         [](Bytes& c) {
             write_save(c, named_save("SHARED01", {8}));
             put_u32le(c, frame_offset(8) + kSizeOffset, 0x4000);
             set_frame(c, 8, 0x51, 6);
         },
         {"shared-block: slot 7: block is in the chains of slots 4 and 9"},
         {},
         {}},
        // The size field is judged only on a chain that holds together; a
        // chain that shares a block is left as it is, size field and all.
        {"block in two chains, one size field off",
         [](Bytes& c) {
             write_save(c, named_save("SHARED01", {8}));
             set_frame(c, 8, 0x51, 6);
         },
         {"shared-block: slot 7: block is in the chains of slots 4 and 9"},
         {},
         {}},
        {"size field",
         [](Bytes& c) {
             put_u32le(c, frame_offset(0) + kSizeOffset, 0x4000);
             fix_checksum(c, 0);
         },
         {"size-field: slot 1: size field says 16384 bytes; the chain has 1 block (8192 bytes)"},
         {"slot 1: set the size field to 8192 bytes (was 16384)"},
         [](Bytes& c) {
             put_u32le(c, frame_offset(0) + kSizeOffset, 0x2000);
             fix_checksum(c, 0);
         }},
        // The stored checksum is the one of the frame with its size field
        // right, so mending the size field mends the checksum too.
        {"size field and checksum of one frame",
         [](Bytes& c) { put_u32le(c, frame_offset(3) + kSizeOffset, 0); },
         {"directory-checksum: slot 4: directory checksum mismatch",
          "size-field: slot 4: size field says 0 bytes; the chain has 3 blocks (24576 bytes)"},
         {"slot 4: set the size field to 24576 bytes (was 0)"},
         [](Bytes& c) { put_u32le(c, frame_offset(3) + kSizeOffset, 0x6000); }},
        {"no title frame",
         [](Bytes& c) { c[block_offset(0)] = 'X'; },
         {"title-frame: slot 1: first block has no SC title frame"},
         {},
         {}},
        {"unknown icon flag",
         [](Bytes& c) { c[block_offset(0) + 2] = 0x00; },
         {"icon-flag: slot 1: unknown icon flag 0x00 in the title frame"},
         {},
         {}},
        {"three icon pictures", [](Bytes& c) { c[block_offset(0) + 2] = 0x13; }, {}, {}, {}},
        {"icon flag past three pictures",
         [](Bytes& c) { c[block_offset(0) + 2] = 0x14; },
         {"icon-flag: slot 1: unknown icon flag 0x14 in the title frame"},
         {},
         {}},
        {"two saves of one name",
         [](Bytes& c) { write_save(c, named_save("ONE00001", {11})); },
         {"duplicate-name: slot 12: save name BASLUS-00001ONE00001 is also the name of slot 1"},
         {},
         {}},
        // A name of spaces reads as none; two nameless saves are each
        // nameless, not each other's duplicate.
        {"saves without a name",
         [](Bytes& c) {
             write_save(c, nameless_save({11}, ""));
             write_save(c, nameless_save({12}, "  "));
         },
         {"empty-name: slot 12: save has no name", "empty-name: slot 13: save has no name"},
         {},
         {}},
        {"a deleted save without a name",
         [](Bytes& c) { write_save(c, nameless_save({11}, "", true)); },
         {},
         {},
         {}},
    };
    return kCases;
}

TEST(CheckAndRepair, DamagedCards) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes damaged = base_card();
        c.damage(damaged);
        EXPECT_THAT(spelled(check_card(damaged)), ElementsAreArray(c.findings));

        Result<CardFile> read = read_card_file(damaged, "card.srm");
        ASSERT_TRUE(read) << read.error().report();
        Result<RepairPlan> plan = plan_repair(damaged, *read);
        ASSERT_TRUE(plan) << plan.error().report();
        EXPECT_THAT(plan->changes, ElementsAreArray(c.changes));
        Bytes expected = damaged;
        if (c.mend) c.mend(expected);
        // Byte for byte: what changed, and that nothing else did.
        EXPECT_EQ(first_difference(plan->file, expected), std::nullopt);

        // What repair leaves alone is what check finds on the mended card.
        EXPECT_THAT(spelled(plan->left), ElementsAreArray(spelled(check_card(expected))));
    }
}

// Every checksum warning that list prints is a finding of check, word for
// word.
TEST(CheckAndRepair, ChecksumWarningsOfTheSaveTableAreFindings) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Bytes damaged = base_card();
        c.damage(damaged);
        damaged[frame_offset(14) + 50] ^= 0x10;
        damaged[kChecksumOffset] = frame_checksum(ByteView(damaged).first(kFrameSize));
        damaged[0] = 'M';
        Result<CardSummary> summary = parse_raw(damaged);
        ASSERT_TRUE(summary);
        std::vector<std::string> texts;
        for (const Finding& f : check_card(damaged)) texts.push_back(f.text);
        std::size_t checksum_warnings = 0;
        for (const std::string& warning : summary->warnings) {
            if (!warning.ends_with("checksum mismatch")) continue;
            ++checksum_warnings;
            EXPECT_THAT(texts, ::testing::Contains(warning));
        }
        EXPECT_GE(checksum_warnings, 1u);
    }
}

TEST(CheckAndRepair, SamplesAndGeneratedCardsAreSound) {
    std::vector<samples::SampleFile> files = samples::sample_files();
    for (samples::SampleFile& random : samples::random_files(300, 14)) files.push_back(random);
    const Bytes quest = samples::quest_card();
    for (const CardFileFormat* writer : card_writers()) {
        Result<Bytes> written = writer->write_card(quest);
        ASSERT_TRUE(written);
        files.push_back({std::string("quest.") + std::string(writer->name), *written});
    }
    files.push_back({"blank.mcd", formatted_card()});
    for (const samples::SampleFile& file : files) {
        SCOPED_TRACE(file.name);
        Result<std::vector<Finding>> findings = check_file(file.content, file.name);
        ASSERT_TRUE(findings) << findings.error().report();
        EXPECT_THAT(spelled(*findings), IsEmpty());
    }
}

// Each damaged sample has findings; after repair only those it leaves alone
// are found again.
TEST(CheckAndRepair, DamagedSamples) {
    for (const samples::SampleFile& file : samples::damaged_files()) {
        SCOPED_TRACE(file.name);
        Result<std::vector<Finding>> findings = check_file(file.content, file.name);
        ASSERT_TRUE(findings);
        EXPECT_FALSE(findings->empty());
        Result<RepairPlan> plan =
            plan_repair(file.content, *read_card_file(file.content, file.name));
        ASSERT_TRUE(plan);
        EXPECT_EQ(*check_file(plan->file, file.name), plan->left);
        for (const Finding& f : plan->left) EXPECT_FALSE(is_mendable(f.code));
    }
}

// A raw-sized image without the signature is still read as a card, so that
// its other findings show; anything else is the loader's refusal.
TEST(CheckAndRepair, ReadsARawSizedImageWithoutSignature) {
    Bytes card = base_card();
    card[1] = 'D';
    Result<std::vector<Finding>> findings = check_file(card, "card.srm");
    ASSERT_TRUE(findings);
    EXPECT_THAT(spelled(*findings),
                ElementsAreArray({"header-signature: header frame does not start with the MC "
                                  "signature",
                                  "header-checksum: header frame checksum is 0x0E, should be "
                                  "0x09"}));
    Result<std::vector<Finding>> refused = check_file(resized(card, 1000), "short.bin");
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), ::testing::StartsWith("unsupported card format for "
                                                                 "'short.bin'"));
}

// The containers' own findings, and repair writing each file again in its
// own container.
struct ContainerCase {
    const char* name;
    std::function<Bytes(const Bytes& card)> sound;  // the container of a sound card
    std::function<void(Bytes& file)> damage;
    const char* format;
    const char* finding;
    const char* change;
};

Bytes vmp_with_seed(const Bytes& card) {
    Bytes file = *to_vmp(card);
    for (std::size_t i = 0; i < kSeedSize; ++i)
        file[kVmpSignatureLayout.seed_offset + i] = static_cast<std::uint8_t>(0x3C + i);
    Signature signature = *sign(file, kVmpSignatureLayout);
    std::ranges::copy(signature, file.begin() + kVmpSignatureLayout.signature_offset);
    return file;
}

TEST(CheckAndRepair, Containers) {
    const ContainerCase cases[] = {
        {"DexDrive copies", [](const Bytes& c) { return *to_gme(c); },
         [](Bytes& f) { f[kGmeStatesOffset + 2] ^= 0x01; }, "gme",
         "container-header: the DexDrive header's copies of the directory (0x15, 0x25) disagree "
         "with the card",
         "write the DexDrive header's copies of the directory again"},
        {"DexDrive link copy", [](const Bytes& c) { return *to_gme(c); },
         [](Bytes& f) { f[kGmeLinksOffset + 4] = 0x00; }, "gme",
         "container-header: the DexDrive header's copies of the directory (0x15, 0x25) disagree "
         "with the card",
         "write the DexDrive header's copies of the directory again"},
        {"VMP signature, file's own seed", vmp_with_seed,
         [](Bytes& f) { f[kVmpSignatureLayout.signature_offset + 19] ^= 0x80; }, "vmp",
         "container-signature: VMP signature does not match; a PSP or PS Vita will refuse this "
         "card",
         "sign the VMP file again with its own seed"},
        {"MCX checksum", [](const Bytes& c) { return *mcx_encrypt(c); },
         [](Bytes& f) { f.back() ^= 0x01; },  // garbles only the last plain-text block
         "mcx", "container-checksum: MCX checksum does not match; a PS Vita will refuse this card",
         "compute the MCX checksum again and encrypt the file again"},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes sound = c.sound(base_card());
        ASSERT_THAT(spelled(*check_file(sound, "card")), IsEmpty());
        Bytes damaged = sound;
        c.damage(damaged);
        Result<CardFile> read = read_card_file(damaged, "card");
        ASSERT_TRUE(read) << read.error().report();
        EXPECT_EQ(read->format->name, c.format);
        EXPECT_THAT(spelled(*check_file(damaged, "card")), ElementsAreArray({c.finding}));
        Result<RepairPlan> plan = plan_repair(damaged, *read);
        ASSERT_TRUE(plan);
        EXPECT_THAT(plan->changes, ElementsAreArray({c.change}));
        EXPECT_EQ(first_difference(plan->file, sound), std::nullopt);
    }
}

// A card mended inside a container is written back in it, the container's
// own data following the new card.
TEST(CheckAndRepair, MendsTheCardInsideItsContainer) {
    Bytes damaged = base_card();
    set_frame(damaged, 11, 0x53, kNoLink);
    Bytes mended = damaged;
    free_frame(mended, 11);
    for (const CardFileFormat* writer : card_writers()) {
        SCOPED_TRACE(writer->name);
        const Bytes file = *writer->write_card(damaged);
        Result<CardFile> read = read_card_file(file, "card");
        ASSERT_TRUE(read);
        Result<RepairPlan> plan = plan_repair(file, *read);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->changes.size(), 1u);
        EXPECT_EQ(first_difference(plan->file, *writer->write_card(mended)), std::nullopt);
    }
}

// Any card written into a file of each container in place of the one it
// held reads back as that card from a file whose container data agree with
// it, every other header byte (a DexDrive file's comments, a VMP's seed)
// kept.
TEST(CheckAndRepair, RewrappedCardsReadBackInTheirContainer) {
    std::mt19937 rng(20240917);
    for (const CardFileFormat* writer : card_writers()) {
        SCOPED_TRACE(writer->name);
        Bytes file = *writer->write_card(base_card());
        const std::size_t card_at = file.size() - kCardSize;
        // Header bytes of the file's own, where there is a header.
        for (std::size_t i = 0; writer->name != "mcx" && i < card_at; ++i)
            file[i] = static_cast<std::uint8_t>(rng());
        if (writer->name == "gme") std::copy_n(kGmeMagic, kGmeMagicSize, file.begin());
        if (writer->name == "vgs") std::ranges::copy(std::string_view("VgsM"), file.begin());
        if (writer->name == "vmp")
            std::ranges::copy(*to_vmp(base_card()) | std::views::take(8), file.begin());
        for (int round = 0; round < 20; ++round) {
            Bytes card = blank_card();
            for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
                if (rng() % 2 == 0) {
                    write_save(card,
                               named_save(fmt::format("SAVE{:04}", slot), {slot}, rng() % 3 == 0));
                }
            }
            Result<Bytes> out = rewrap_card(file, *writer, card);
            ASSERT_TRUE(out) << out.error().report();
            Result<CardView> read = view_card(*out, "card");
            ASSERT_TRUE(read);
            EXPECT_EQ(read->format->name, writer->name);
            EXPECT_EQ(first_difference(read->card(), card), std::nullopt);
            EXPECT_THAT(spelled(check_container(*out, *writer)), IsEmpty());
            for (std::size_t i = 0; writer->name != "mcx" && i < card_at; ++i) {
                const bool computed = (writer->name == "gme" && i >= kGmeStatesOffset &&
                                       i < kGmeLinksOffset + kGmeCopiedFrames) ||
                                      (writer->name == "vmp" && i >= 0x20 && i < 0x34);
                if (!computed) {
                    EXPECT_EQ((*out)[i], file[i]) << "header byte " << i;
                }
            }
        }
    }
}

// A DexDrive file's comment goes with its save: an edit clears the comments
// of the slots whose directory frames it changed, and only those.
TEST(GmeComments, ClearedWhereTheDirectoryChanged) {
    const Bytes before = base_card();
    Bytes file = *to_gme(before);
    for (std::size_t slot = 0; slot < kSlotCount; ++slot)
        set_gme_comment(file, slot, Bytes(300, static_cast<std::uint8_t>('a' + slot)));
    EXPECT_EQ(gme_comment(file, 2).size(), kGmeCommentSize);
    Bytes after = before;
    set_frame(after, 3, 0xA0, kNoLink);
    set_frame(after, 9, 0x51, kNoLink);
    std::ranges::copy(after, file.begin() + kGmeHeaderSize);
    clear_changed_comments(file, before);
    for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        const bool cleared = slot == 3 || slot == 9;
        const ByteView comment = gme_comment(file, slot);
        EXPECT_TRUE(std::ranges::all_of(
            comment, [&](std::uint8_t b) { return b == (cleared ? 0 : 'a' + slot); }));
    }
    set_gme_comment(file, 4, Bytes{'h', 'i'});
    EXPECT_EQ(gme_comment(file, 4)[1], 'i');
    EXPECT_EQ(gme_comment(file, 4)[2], 0);
}

// A single save is checked as the one-save card it is read into; a PSV's
// signature is its container's.
TEST(CheckAndRepair, SingleSaves) {
    const SingleSave save = *save_at(base_card(), 3);
    const Bytes files[] = {to_mcs(save), to_raw_save(save), to_psx_save(save), *to_psv_save(save)};
    for (const Bytes& file : files) {
        SCOPED_TRACE(format_of(file)->name);
        EXPECT_THAT(spelled(*check_file(file, "save")), IsEmpty());
    }
    Bytes psv = *to_psv_save(save);
    psv[kPsvSignatureLayout.signature_offset] ^= 0x01;
    EXPECT_THAT(spelled(*check_file(psv, "save.psv")),
                ElementsAreArray({"container-signature: PSV signature does not match; a PS3 will "
                                  "refuse this save"}));
}

// A single-save file is judged as stored, although every reader rebuilds its
// frame: an MCS frame's checksum, link and size field and a PSV header's
// data lengths (here signed again, so that only the length is wrong), each
// against the blocks the file holds. The file still reads as before.
TEST(CheckAndRepair, SingleSaveHeadersAsStored) {
    const SingleSave one = *save_at(base_card(), 0);
    const SingleSave three = *save_at(base_card(), 3);
    auto mcs = [](const SingleSave& save, auto damage) {
        Bytes file = to_mcs(save);
        damage(file);
        seal_frame(std::span(file).first(kFrameSize));
        return file;
    };
    auto psv = [](const SingleSave& save, std::size_t at, std::uint32_t word) {
        Bytes file = *to_psv_save(save);
        put_u32le(file, at, word);
        EXPECT_TRUE(put_signature(file, kPsvSignatureLayout));
        return file;
    };
    Bytes bad_checksum = to_mcs(one);
    bad_checksum[kChecksumOffset] ^= 0x40;
    const std::uint8_t sum = bad_checksum[kChecksumOffset] ^ 0x40;
    struct HeaderCase {
        const char* name;
        Bytes file;
        std::vector<std::string> findings;
    };
    const HeaderCase cases[] = {
        {"MCS of 1 block whose frame says 3",
         mcs(one, [](Bytes& f) { put_u32le(f, kSizeOffset, 3 * kBlockSize); }),
         {"size-field: MCS frame's size field says 24576 bytes; the file holds 1 block (8192 "
          "bytes)"}},
        {"MCS frame checksum",
         bad_checksum,
         {fmt::format("directory-checksum: MCS frame checksum is 0x{:02X}, should be 0x{:02X}",
                      sum ^ 0x40, sum)}},
        {"MCS link off the card",
         mcs(three, [](Bytes& f) { f[kLinkOffset] = 0x20; }),
         {"link-out-of-range: MCS frame's link 0x20 runs off the card"}},
        {"MCS of 3 blocks whose link ends the save",
         mcs(three, [](Bytes& f) { f[kLinkOffset] = kNoLink; }),
         {"link-field: MCS frame's link ends the save, but the file holds 3 blocks (24576 "
          "bytes)"}},
        {"MCS of 1 block whose link leads on",
         mcs(one, [](Bytes& f) { f[kLinkOffset] = 3; }),
         {"link-field: MCS frame links to slot 4, but the file holds 1 block (8192 bytes)"}},
        // The slot the link names is the source card's: any slot will do.
        {"MCS link to the source card's slot",
         mcs(three, [](Bytes& f) { f[kLinkOffset] = 6; }),
         {}},
        {"PSV data length of all ones",
         psv(three, kPsvLengthOffset, 0xFFFFFFFF),
         {"length-field: PSV data length at 0x40 says 4294967295 bytes; the file holds 3 blocks "
          "(24576 bytes)"}},
        {"PSV data length of one block",
         psv(three, kPsvLengthOffset, kBlockSize),
         {"length-field: PSV data length at 0x40 says 8192 bytes; the file holds 3 blocks (24576 "
          "bytes)"}},
        {"PSV second data length",
         psv(three, kPsvSecondLengthOffset, 0),
         {"length-field: PSV data length at 0x5C says 0 bytes; the file holds 3 blocks (24576 "
          "bytes)"}},
        {"PSV second data length of older writers", psv(three, kPsvSecondLengthOffset, 0x2000), {}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Result<std::vector<Finding>> findings = check_file(c.file, "save");
        ASSERT_TRUE(findings) << findings.error().report();
        EXPECT_THAT(spelled(*findings), ElementsAreArray(c.findings));
        for (const Finding& f : *findings) EXPECT_EQ(f.slot, std::nullopt);
        Result<CardView> loaded = view_card(c.file, "save");
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->warnings.empty());
        EXPECT_EQ(loaded->save->block_count(), c.file.size() / kBlockSize);
    }
}

// A raw save carries no name: its one-save card's empty name is no finding.
// Files that carry one are found nameless when it is empty.
TEST(CheckAndRepair, NamelessSingleSaves) {
    const SingleSave raw = read_raw_save(to_raw_save(*save_at(base_card(), 0)))->save;
    EXPECT_THAT(spelled(*check_file(to_raw_save(raw), "save")), IsEmpty());
    for (const Bytes& file : {to_mcs(raw), to_psx_save(raw), *to_psv_save(raw)}) {
        SCOPED_TRACE(format_of(file)->name);
        EXPECT_THAT(spelled(*check_file(file, "save")),
                    ElementsAreArray({"empty-name: slot 1: save has no name"}));
    }
}

// A DexDrive file cut short: each active save is found for the blocks the
// file lacks; a deleted one is not judged, and the header's copies of the
// directory still are.
TEST(CheckAndRepair, DexDriveFileCutShort) {
    const Bytes whole = make_gme(base_card());
    auto cut = [&](std::size_t blocks) {
        return resized(whole, kGmeHeaderSize + (blocks * kBlockSize));
    };
    EXPECT_THAT(spelled(*check_file(cut(8), "card.gme")), IsEmpty());
    // The deleted save in slot 6 lacks its block too.
    EXPECT_THAT(spelled(*check_file(cut(6), "card.gme")),
                ElementsAreArray({"missing-block: slot 4: the file lacks the save's block in slot "
                                  "7 (it holds 6 of 16 blocks)"}));
    EXPECT_THAT(
        spelled(*check_file(cut(1), "card.gme")),
        ElementsAreArray({"title-frame: slot 1: first block has no SC title frame",
                          "missing-block: slot 1: the file lacks the save's block in slot 1 (it "
                          "holds 1 of 16 blocks)",
                          "title-frame: slot 4: first block has no SC title frame",
                          "missing-block: slot 4: the file lacks the save's blocks in slots 4, 2 "
                          "and 7 (it holds 1 of 16 blocks)"}));
    Bytes stale = cut(8);
    stale[kGmeLinksOffset + 4] ^= 0x01;
    EXPECT_THAT(spelled(*check_file(stale, "card.gme")),
                ElementsAreArray({"container-header: the DexDrive header's copies of the "
                                  "directory (0x15, 0x25) disagree with the card"}));
    Result<CardFile> read = read_card_file(cut(8), "card.gme");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->blocks_held, 8u);
}

// A DexDrive file with a zeroed header has no copies to disagree: its
// header is left as it is.
TEST(CheckAndRepair, HeaderlessDexDriveFileHasNoHeaderFinding) {
    Bytes card = base_card();
    const Bytes file = make_gme(card, false);
    EXPECT_THAT(spelled(*check_file(file, "card.gme")), IsEmpty());
    set_frame(card, 11, 0x53, kNoLink);
    const Bytes damaged = make_gme(card, false);
    Result<RepairPlan> plan = plan_repair(damaged, *read_card_file(damaged, "card.gme"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->file.size(), kGmeFileSize);
    EXPECT_TRUE(std::all_of(plan->file.begin(), plan->file.begin() + kGmeHeaderSize,
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(CheckAndRepair, OnlyRawCardsAndTheWrittenContainersAreWritable) {
    for (const CardFileFormat* format : card_file_formats()) {
        SCOPED_TRACE(format->name);
        const bool expected = format->name == "raw" || format->name == "gme" ||
                              format->name == "vgs" || format->name == "vmp" ||
                              format->name == "mcx";
        EXPECT_EQ(is_writable(*format), expected);
    }
}

TEST(CheckAndRepair, CodesAreTheNamesScriptsUse) {
    EXPECT_EQ(code_name(FindingCode::HeaderSignature), "header-signature");
    EXPECT_EQ(code_name(FindingCode::ChainLoop), "chain-loop");
    EXPECT_EQ(code_name(FindingCode::ContainerHeader), "container-header");
    EXPECT_EQ(code_name(FindingCode::LinkField), "link-field");
    EXPECT_EQ(code_name(FindingCode::LengthField), "length-field");
    EXPECT_EQ(code_name(FindingCode::EmptyName), "empty-name");
    EXPECT_EQ(code_name(FindingCode::MissingBlock), "missing-block");
}

}  // namespace
}  // namespace quorvix::ps1
