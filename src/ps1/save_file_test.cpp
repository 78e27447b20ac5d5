#include "ps1/save_file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "ps1/card_file.h"
#include "ps1/crypto.h"
#include "ps1/facts.h"
#include "ps1/formats/mcs.h"
#include "ps1/formats/psv.h"
#include "ps1/formats/psx_save.h"
#include "ps1/formats/raw_save.h"
#include "ps1/formats/signing.h"
#include "ps1/import.h"
#include "testing/builder.h"

namespace quorvix::ps1 {
namespace {

constexpr std::string_view kCheckName = "BASLUS-99999QUORVIX";

// A card holding a three-block save in slots 2, 5 and 4 (chain order) and a
// one-block deleted save in slot 7.
Bytes fragmented_card() {
    Bytes card = blank_card();
    write_save(card, named_save("THREE", {1, 4, 3}));
    write_save(card, named_save("GONE", {6}, true));
    return card;
}

TEST(SaveAt, TakesTheBlocksInChainOrder) {
    const Bytes card = fragmented_card();
    Result<SingleSave> save = save_at(card, 1);
    ASSERT_TRUE(save) << save.error().message();
    ASSERT_EQ(save->block_count(), 3u);
    for (std::size_t i = 0; const std::size_t slot : {1u, 4u, 3u}) {
        EXPECT_TRUE(std::ranges::equal(ByteView(save->blocks).subspan(i++ * kBlockSize, kBlockSize),
                                       ByteView(card).subspan(block_offset(slot), kBlockSize)));
    }
    EXPECT_EQ(stored_name(save->frame), "BASLUS-00001THREE");
    EXPECT_EQ(save->frame[0], 0x51);
    EXPECT_EQ(save->frame[kChecksumOffset], frame_checksum(save->frame));
}

TEST(SaveAt, RefusesWhatIsNoSave) {
    const Bytes card = fragmented_card();
    EXPECT_FALSE(save_at(card, 0));   // free
    EXPECT_FALSE(save_at(card, 4));   // a middle block
    EXPECT_FALSE(save_at(card, 15));  // past the directory
    Bytes looped = card;
    set_frame(looped, 4, 0x52, 4);  // a middle block links to itself
    EXPECT_FALSE(save_at(looped, 1));
}

// The chain the card's summary read gives the save the card's frames give,
// and the same refusal of a chain too long for a single save.
TEST(SaveAlong, GivesTheSaveSaveAtGives) {
    Bytes looped = fragmented_card();
    set_frame(looped, 4, 0x52, 4);  // a middle block links to itself
    for (const Bytes& card : {fragmented_card(), looped}) {
        Result<CardSummary> summary = parse_raw(card);
        ASSERT_TRUE(summary) << summary.error().message();
        for (const SlotInfo& info : summary->saves) {
            SCOPED_TRACE(info.slot_index);
            Result<SingleSave> framed = save_at(card, info.slot_index);
            Result<SingleSave> chained = save_along(card, info.slot_index, info.chain());
            ASSERT_EQ(chained.has_value(), framed.has_value());
            if (!framed) {
                EXPECT_EQ(chained.error().message(), framed.error().message());
                continue;
            }
            EXPECT_EQ(chained->frame, framed->frame);
            EXPECT_EQ(chained->blocks, framed->blocks);
            EXPECT_EQ(chained->named, framed->named);
        }
    }
}

TEST(SaveAt, ADeletedSaveComesOutLive) {
    Result<SingleSave> save = save_at(fragmented_card(), 6);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->frame[0], 0x51);
}

struct Writer {
    const char* name;
    Result<Bytes> (*write)(const SingleSave&);
    bool keeps_name;
};

Result<Bytes> mcs(const SingleSave& s) { return to_mcs(s); }
Result<Bytes> raw(const SingleSave& s) { return to_raw_save(s); }
Result<Bytes> psx(const SingleSave& s) { return to_psx_save(s); }

constexpr Writer kWriters[] = {
    {"mcs", mcs, true}, {"raw-save", raw, false}, {"psx", psx, true}, {"psv", to_psv_save, true}};

// save -> file -> one-save card: the same card a save taken from it gives,
// and the loader table reads the file back under its own row.
TEST(SingleSaveFiles, RoundTripThroughEveryFormat) {
    const Bytes card = fragmented_card();
    const SingleSave save = *save_at(card, 1);
    const Bytes expected = one_save_card(save);
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        Result<Bytes> file = w.write(save);
        ASSERT_TRUE(file);
        Result<CardView> loaded = view_card(*file, "save");
        ASSERT_TRUE(loaded) << loaded.error().message();
        ASSERT_NE(loaded->format, nullptr);
        EXPECT_EQ(loaded->format->name, w.name);
        EXPECT_TRUE(loaded->warnings.empty());
        ASSERT_TRUE(loaded->save);
        EXPECT_EQ(loaded->save->named, w.keeps_name);
        SingleSave back = *loaded->save;
        if (!w.keeps_name) back = *with_name(back, "BASLUS-00001THREE");
        EXPECT_EQ(one_save_card(back), expected);
        EXPECT_EQ(back.blocks, save.blocks);
        EXPECT_EQ(stored_name(back.frame), "BASLUS-00001THREE");
        // The file written again from what was read is the same file.
        Result<Bytes> again = w.write(back);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, *file);
    }
}

TEST(SingleSaveFiles, OneSaveCardIsAFormattedCardWithTheSaveInFront) {
    const SingleSave save = *save_at(fragmented_card(), 1);
    const Bytes card = one_save_card(save);
    Result<CardSummary> summary = parse_raw(card);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->warnings.empty());
    ASSERT_EQ(summary->saves.size(), 1u);
    EXPECT_EQ(summary->saves[0].name, "BASLUS-00001THREE");
    EXPECT_EQ(summary->saves[0].blocks, 3u);
    EXPECT_EQ(summary->saves[0].size, 3 * kBlockSize);
    EXPECT_EQ(summary->free_slots, 12u);
    EXPECT_EQ(card[frame_offset(0) + kLinkOffset], 1);
    EXPECT_EQ(card[frame_offset(1) + kLinkOffset], 2);
    EXPECT_EQ(card[frame_offset(2) + kLinkOffset], 0xFF);
    EXPECT_EQ(card[frame_offset(2) + kLinkHighOffset], 0xFF);
}

// The reference's check value: the one-block save as a signed PSV, under the
// console's own file name.
TEST(SingleSaveFiles, PsvCheckValue) {
    const Bytes block = check_value_save_block();
    Result<ReadSave> raw = read_raw_save(block);
    ASSERT_TRUE(raw);
    Result<SingleSave> save = with_name(raw->save, kCheckName);
    ASSERT_TRUE(save);
    Result<Bytes> psv = to_psv_save(*save);
    ASSERT_TRUE(psv);
    ASSERT_EQ(psv->size(), 8324u);
    EXPECT_EQ(hex(ByteView(*psv).subspan(0x1C, kSignatureSize)),
              "bc4085f2e20bbfdeeb9d26ceb2ce9180070f618a");
    EXPECT_EQ(psv_file_name(kCheckName), "BASLUS-9999951554F52564958.PSV");
    EXPECT_EQ(psv_file_name("BASLUS-01105SYSTEM"), "BASLUS-0110553595354454D.PSV");
    EXPECT_EQ(psv_file_name("SHORT"), "SHORT.PSV");
}

TEST(SingleSaveFiles, PsvWithABadSignatureIsReadWithAWarning) {
    Bytes psv = *to_psv_save(*with_name(read_raw_save(check_value_save_block())->save, kCheckName));
    psv[0x84 + 100] ^= 1;
    Result<CardView> loaded = view_card(psv, "x.psv");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->warnings.size(), 1u);
    EXPECT_EQ(loaded->warnings[0], "PSV signature does not match; a PS3 will refuse this save");
}

// Older writers put 0x2000 at 0x5C whatever the length; both are read.
TEST(SingleSaveFiles, PsvWithTheOldLengthWordIsRead) {
    SingleSave save = *save_at(fragmented_card(), 1);
    Bytes psv = *to_psv_save(save);
    psv[0x5C] = 0x00;
    psv[0x5D] = 0x20;
    psv[0x5E] = 0x00;
    ASSERT_TRUE(read_psv_save(psv));
}

TEST(SingleSaveFiles, NamesOfRawSaves) {
    const SingleSave save = read_raw_save(check_value_save_block())->save;
    struct Case {
        std::string_view name;
        bool ok;
    };
    const Case cases[] = {
        {"A", true},
        {"BASLUS-99999QUORVIX0", true},  // 20 characters
        {"BASLUS-99999QUORVIX01", false},
        {"", false},
        {"tab\there", false},
        {"caf\xC3\xA9", false},
        {"~ !", true},
        {" ", false},  // only spaces: a card reads no name in them
        {"                    ", false},
        {" A ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<SingleSave> named = with_name(save, c.name);
        EXPECT_EQ(named.has_value(), c.ok);
        if (named) {
            EXPECT_EQ(stored_name(named->frame), c.name);
            EXPECT_EQ(named->frame[kChecksumOffset], frame_checksum(named->frame));
        } else {
            EXPECT_EQ(named.error().message(),
                      "save name '" + std::string(c.name == "tab\there" ? "tab␉here" : c.name) +
                          "' must be 1 to 20 printable ASCII characters, not only spaces");
        }
    }
}

// A save has a name when a card reads one in its frame: a raw save has none,
// nor has a name of spaces or one hidden behind a NUL.
TEST(SingleSaveFiles, HasName) {
    const SingleSave raw = read_raw_save(check_value_save_block())->save;
    EXPECT_FALSE(has_name(raw));
    EXPECT_TRUE(has_name(*with_name(raw, "X")));
    EXPECT_TRUE(has_name(*save_at(fragmented_card(), 1)));
    SingleSave spaces = raw;
    std::fill_n(spaces.frame.begin() + kSaveNameOffset, kSaveNameWidth, ' ');
    EXPECT_FALSE(has_name(spaces));
    SingleSave behind_nul = raw;
    behind_nul.frame[kSaveNameOffset + 1] = 'A';  // the region field starts with a NUL
    EXPECT_FALSE(has_name(behind_nul));
}

// The largest save, 15 blocks in an order other than the slots', in every
// save format: the file is recognised as its row, reads back with the same
// blocks, and imports into an empty card as the same 15 blocks.
TEST(SingleSaveFiles, AFifteenBlockSaveInEveryFormat) {
    std::vector<std::size_t> slots(kSlotCount);
    for (std::size_t i = 0; i < kSlotCount; ++i) slots[i] = (i * 4) % kSlotCount;
    Bytes card = blank_card();
    write_save(card, named_save("FIFTEEN", slots));
    const std::string name = "BASLUS-00001FIFTEEN";
    Result<SingleSave> save = save_at(card, slots.front());
    ASSERT_TRUE(save) << save.error().message();
    ASSERT_EQ(save->block_count(), kMaxSaveBlocks);
    for (std::size_t k = 0; k < kSlotCount; ++k) {
        ASSERT_TRUE(std::ranges::equal(ByteView(save->blocks).subspan(k * kBlockSize, kBlockSize),
                                       ByteView(card).subspan(block_offset(slots[k]), kBlockSize)));
    }
    for (const CardFileFormat* writer : save_writers()) {
        SCOPED_TRACE(writer->written_as);
        Result<Bytes> file = writer->write_save(*save);
        ASSERT_TRUE(file);
        Result<CardView> loaded = view_card(*file, "save");
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->format->name,
                  writer->written_as == "raw" ? "raw-save" : writer->written_as);
        EXPECT_TRUE(loaded->warnings.empty());
        ASSERT_TRUE(loaded->save);
        EXPECT_EQ(loaded->save->blocks, save->blocks);
        const Bytes source = loaded->save->named ? copy_of(loaded->card())
                                                 : one_save_card(*with_name(*loaded->save, name));
        Result<ImportResult> imported = import_save(blank_card(), source, name);
        ASSERT_TRUE(imported) << imported.error().message();
        EXPECT_EQ(imported->report.blocks, kMaxSaveBlocks);
        Result<SingleSave> back = save_at(imported->image, 0);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->blocks, save->blocks);
    }
}

// The 54-byte header's name field is 21 bytes with its NUL: a name that
// fills all 21 is read as its first 20, the frame's name field.
TEST(SingleSaveFiles, PsxNameWithoutItsNulIsReadAsTwentyBytes) {
    Bytes psx = to_psx_save(*save_at(fragmented_card(), 1));
    std::fill_n(psx.begin(), 21, 'N');
    Result<ReadSave> read = read_psx_save(psx);
    ASSERT_TRUE(read);
    EXPECT_EQ(stored_name(read->save.frame), std::string(kSaveNameWidth, 'N'));
    EXPECT_EQ(read->save.frame[kSaveNameOffset + kSaveNameWidth], 0);
    EXPECT_EQ(read->save.frame[kChecksumOffset], frame_checksum(read->save.frame));
}

// The ASCII title field is 33 bytes with its NUL: a longer title is cut to
// 32 characters, and the NUL is always there.
TEST(SingleSaveFiles, PsxTitleKeepsItsNul) {
    const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
    for (const std::size_t length : {31u, 32u, 33u, 40u}) {
        SCOPED_TRACE(length);
        SaveSpec spec = named_save("TITLE", {0});
        spec.title = title_bytes(digits.substr(0, length));
        Bytes card = blank_card();
        write_save(card, spec);
        const Bytes psx = to_psx_save(*save_at(card, 0));
        const std::size_t kept = std::min<std::size_t>(length, 32);
        EXPECT_EQ(std::string(psx.begin() + 0x15, psx.begin() + 0x15 + static_cast<long>(kept)),
                  digits.substr(0, kept));
        EXPECT_EQ(psx[0x15 + kept], 0);
        EXPECT_EQ(psx[0x35], 0);
        EXPECT_EQ(psx[0x36], 'S');  // the blocks start after the header, untouched
    }
}

TEST(SafeFileName, NoNameReachesAnotherDirectoryOrDevice) {
    struct Case {
        std::string_view name;
        std::string_view file;
    };
    const Case cases[] = {
        {"BASLUS-01251FF9", "BASLUS-01251FF9"},
        {"../../x", ".._.._x"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {R"(<>:"|?*)", "_______"},
        {".", "_"},
        {"..", "_"},
        {"", "_"},
        {"name. ", "name__"},
        {"CON", "CON_"},
        {"con.txt", "con_.txt"},
        {"COM1", "COM1_"},
        {"LPT9.x", "LPT9_.x"},
        {"COM0", "COM0"},
        {"CONSOLE", "CONSOLE"},
        {std::string_view("a\0b", 3), "a_b"},
        {"\x1b[2J", "_[2J"},
        {"caf\xC3\xA9\xFF", "caf___"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(safe_file_name(c.name), c.file);
    }
}

TEST(SingleSaveFiles, PsxHeaderCarriesAnAsciiTitle) {
    const SingleSave save = *with_name(read_raw_save(check_value_save_block())->save, kCheckName);
    const Bytes psx = to_psx_save(save);
    ASSERT_EQ(psx.size(), 54 + kBlockSize);
    EXPECT_EQ(std::string(psx.begin(), psx.begin() + 19), kCheckName);
    EXPECT_EQ(psx[19], 0);
    EXPECT_EQ(std::string(psx.begin() + 0x15, psx.begin() + 0x19), "TEST");
    EXPECT_EQ(psx[0x19], 0);
}

// The names export gives files when the user names none: the save name made
// safe, then the format's extension; for PSV the PS3's name, whose first 12
// characters are the save name's own and made safe the same way.
TEST(SaveWriters, DefaultFileNames) {
    struct Case {
        std::string_view format;
        std::string_view save_name;
        std::string_view file;
    };
    const Case cases[] = {
        {"mcs", "BASLUS-01105SYSTEM", "BASLUS-01105SYSTEM.mcs"},
        {"raw", "BASLUS-01105SYSTEM", "BASLUS-01105SYSTEM"},
        {"psx", "BASLUS-01105SYSTEM", "BASLUS-01105SYSTEM.psx"},
        {"psv", "BASLUS-01105SYSTEM", "BASLUS-0110553595354454D.PSV"},
        {"psv", kCheckName, "BASLUS-9999951554F52564958.PSV"},
        {"mcs", "../../x", ".._.._x.mcs"},
        {"raw", "a/b", "a_b"},
        {"psx", "CON", "CON_.psx"},
        {"mcs", ".", "_.mcs"},
        {"mcs", "", "_.mcs"},
        {"raw", "..", "_"},
        {"psv", "../../x", ".._.._x.PSV"},
        {"psv", "CON", "CON_.PSV"},
        {"psv", ".", "_.PSV"},
        {"psv", "", "_.PSV"},
        // Only the kept part is the save's text; the hex digits of the rest
        // are safe ("/" there is 2F).
        {"psv", "BASLUS-0110/../x", "BASLUS-0110_2E2E2F78.PSV"},
        {"psv", "BASLUS-01105/", "BASLUS-011052F.PSV"},
        {"psv", "AUX.........", "AUX_________.PSV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.format, c.save_name));
        const CardFileFormat* writer = find_save_writer(c.format);
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->file_name(c.save_name), c.file);
    }
}

TEST(SaveWriters, TheTableAndItsDefault) {
    std::vector<std::string_view> names;
    for (const CardFileFormat* w : save_writers()) names.push_back(w->written_as);
    EXPECT_EQ(names, (std::vector<std::string_view>{"mcs", "raw", "psx", "psv"}));
    EXPECT_EQ(find_save_writer("mcx"), nullptr);
    EXPECT_EQ(find_save_writer("MCS"), nullptr);
    // Each writes the file of its own row of the loader table.
    const SingleSave save = *save_at(fragmented_card(), 1);
    for (const CardFileFormat* w : save_writers()) {
        SCOPED_TRACE(w->written_as);
        Result<Bytes> file = w->write_save(save);
        ASSERT_TRUE(file);
        const CardFileFormat* format = format_of(*file);
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->name, w->written_as == "raw" ? "raw-save" : w->written_as);
        EXPECT_EQ(w->carries_name, format != &kRawSaveFormat);
    }
}

}  // namespace
}  // namespace quorvix::ps1
