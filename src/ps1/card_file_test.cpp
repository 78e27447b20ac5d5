/*
 * Checks how card files are recognised, read and refused, using files built from sample cards and
 * then damaged, cut or relabelled. Small case tables cover the length and signature rules, and
 * loops over the format table and the sample files cover the rest, so a new row is tested once it
 * has a sample. The helpers row_files, flipped and magic_offset give those loops a good file per
 * row and the byte whose change must make it unreadable. Refusals and warnings are compared word
 * for word, so rewording a message means editing the strings here as well.
 */
#include "ps1/card_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ps1/crypto.h"
#include "ps1/facts.h"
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
#include "ps1/save_file.h"
#include "testing/builder.h"
#include "testing/samples.h"

namespace quorvix::ps1 {
namespace {

// What every refusal of a file quorvix cannot read names after the two
// formats it always named.
const std::string kAlsoRead =
    "; also read: a VGS card (.mem/.vgs), a PSX card (.psx), a VMP card (.vmp), an MCX card "
    "(.mcx), an MCS save (.mcs), a raw save (blocks of 8192 bytes starting with SC), a PSX save "
    "(.psx/.mcb/.mcx/.pda) or a PSV save (.psv)";

// Expected for a full-length DexDrive file without its magic. A file cut short gets no such
// leniency: without the magic it is refused, as the Lookalikes cases show.
constexpr const char* kMissingMagic =
    "missing DexDrive header magic (headerless or zeroed header); treating bytes 3904.. as the raw "
    "card";

// A read stops at kCardReadBound; the refusals name the file's own length.
TEST(CardFileLength, RefusalsStateTheRealLengthOfALongerFile) {
    // Stands for the first 134977 bytes of a much larger file, as a bounded read would return
    // them. The length is 5 x 2^32, so a value cut to 32 bits anywhere on the way would print as
    // 0.
    const Bytes head = resized(ps1::make_gme(sample_raw()), kCardReadBound);
    const std::uint64_t length = 21474836480;  // 20 GiB
    Result<ParsedGme> gme = parse_gme(head, length);
    ASSERT_FALSE(gme);
    EXPECT_EQ(gme.error().message(),
              "not a DexDrive .gme file: expected 134976 bytes, found 21474836480");
    Result<CardView> source = load_import_source(head, length, "big.gme");
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().message(),
              "source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
              "(.srm/.mcd; 131072 bytes starting with MC)" +
                  kAlsoRead + ": found 21474836480 bytes in 'big.gme'");
}

TEST(ViewCard, DecidesByLengthThenSignature) {
    Bytes raw = sample_raw();
    Bytes gme = ps1::make_gme(raw);
    // Writing "MC" at 0 also overwrites the DexDrive magic. The file must still be taken as a
    // DexDrive file, with the missing-magic warning, because its length rules out a raw card.
    Bytes gme_starting_with_mc = gme;
    gme_starting_with_mc[0] = 'M';
    gme_starting_with_mc[1] = 'C';
    Bytes raw_without_mc = raw;
    raw_without_mc[0] = 'M';
    raw_without_mc[1] = 'D';
    Bytes gme_without_mc = gme;
    gme_without_mc[kGmeHeaderSize] = 0;
    // Copied after the "MC" at 3904 was broken, so the only signature left is the one at 0, where
    // a file of this length must not be matched.
    Bytes gme_without_mc_but_at_zero = gme_without_mc;
    gme_without_mc_but_at_zero[0] = 'M';
    gme_without_mc_but_at_zero[1] = 'C';

    struct Case {
        const char* what;
        Bytes content;
        bool loads;
        std::vector<std::string> warnings;
        const CardFileFormat* format;
    };
    // The empty and one-byte cases make sure that no row reads a magic beyond the end of short
    // content.
    const Case cases[] = {
        {"raw image", raw, true, {}, &kRawFormat},
        {"gme file", gme, true, {}, &kGmeFormat},
        {"headerless gme", ps1::make_gme(raw, false), true, {kMissingMagic}, &kGmeFormat},
        {"gme-sized, MC at 0 and at 3904",
         gme_starting_with_mc,
         true,
         {kMissingMagic},
         &kGmeFormat},
        {"raw-sized without MC", raw_without_mc, false, {}, nullptr},
        {"gme-sized without MC at 3904", gme_without_mc, false, {}, nullptr},
        {"gme-sized, MC only at 0", gme_without_mc_but_at_zero, false, {}, nullptr},
        {"empty", {}, false, {}, nullptr},
        {"one byte", {'M'}, false, {}, nullptr},
        {"raw plus one", resized(raw, ps1::kCardSize + 1), false, {}, nullptr},
        {"raw minus one", resized(raw, ps1::kCardSize - 1), false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(format_of(c.content), c.format);
        // The same .srm path is used for every case, DexDrive files included, which shows that the
        // extension plays no part in the choice.
        Result<CardView> loaded = view_card(c.content, "cards/x.srm");
        if (!c.loads) {
            ASSERT_FALSE(loaded);
            EXPECT_EQ(
                loaded.error().message(),
                "unsupported card format for 'cards/x.srm': expected a .gme file (134976 "
                "bytes) or a raw memory-card image (.srm/.mcd; 131072 bytes starting with MC)" +
                    kAlsoRead);
            // A refused file has no CardView, so the checks below would have nothing to read.
            continue;
        }
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->card().size(), ps1::kCardSize);
        EXPECT_EQ(loaded->warnings, c.warnings);
    }
}

TEST(ViewCard, GmeYieldsTheEmbeddedCard) {
    Bytes raw = sample_raw();
    const Bytes file = ps1::make_gme(raw);
    Result<CardView> loaded = view_card(file, "a.gme");
    ASSERT_TRUE(loaded);
    // The 3904 header bytes must be gone: 134976 - 3904 = 131072, the size of the raw card.
    EXPECT_EQ(copy_of(loaded->card()), raw);
    // A raw card under a .gme name must come back unchanged.
    Result<CardView> direct = view_card(raw, "a.gme");
    ASSERT_TRUE(direct);
    EXPECT_EQ(copy_of(direct->card()), raw);
}

TEST(LoadImportSource, RefusalStatesTheLengthFound) {
    // An empty file, a very short one and one a byte longer than a raw card. The zero fill gives
    // none of them a signature.
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, ps1::kCardSize + 1}) {
        SCOPED_TRACE(length);
        Result<CardView> loaded = load_import_source(Bytes(length, 0), length, "saves/My Card.gme");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(),
                  "source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
                  "(.srm/.mcd; 131072 bytes starting with MC)" +
                      kAlsoRead + ": found " + std::to_string(length) +
                      " bytes in 'saves/My Card.gme'");
        // The refusal must stay a single line, long as it is.
        EXPECT_EQ(loaded.error().lines().size(), 1u);
    }
}

TEST(LoadImportSource, PassesLoadWarningsOn) {
    Bytes raw = sample_raw();
    Bytes file = ps1::make_gme(raw, false);
    Result<CardView> loaded = load_import_source(file, file.size(), "s.gme");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(copy_of(loaded->card()), raw);
    // The warning comes from unwrapping the file, so it has to survive the extra layer that
    // load_import_source adds.
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{kMissingMagic});
}

// copy, install and convert want a raw image by length and signature; the
// editing commands by length alone.
TEST(RawCardTests, LengthAndSignature) {
    const Bytes raw = sample_raw();
    Bytes unsigned_raw = raw;
    // Breaks the "C" and leaves the length alone, which is the one case where the two predicates
    // differ.
    unsigned_raw[1] = 'D';
    struct Case {
        const char* what;
        Bytes content;
        bool raw_card;
        bool raw_sized;
    };
    const Case cases[] = {
        {"raw image", raw, true, true},
        {"raw-sized without MC", unsigned_raw, false, true},
        {"gme file", ps1::make_gme(raw), false, false},
        {"raw plus one", resized(raw, kCardSize + 1), false, false},
        {"raw minus one", resized(raw, kCardSize - 1), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(is_raw_card(c.content), c.raw_card);
        EXPECT_EQ(is_raw_sized(c.content), c.raw_sized);
    }
}

// A file quorvix cannot read is told of every format it reads, each once.
TEST(CardFileFormats, RefusalsNameEveryRow) {
    // Five zero bytes match no row, which brings out the full refusal.
    Result<CardView> refused = view_card(Bytes(5, 0), "x");
    ASSERT_FALSE(refused);
    for (const CardFileFormat* format : card_file_formats()) {
        SCOPED_TRACE(format->name);
        // Comparing the two empty() results with NE is an exclusive or: a row must fill exactly
        // one of the texts. With both it would be named twice, with neither not at all.
        EXPECT_NE(format->in_short.empty(), format->also_read.empty());
        if (!format->also_read.empty()) {
            // also_read is searched for as stored, although the refusal passes it through fmt
            // first. The check holds as long as the text contains no placeholder.
            EXPECT_NE(refused.error().message().find(format->also_read), std::string::npos);
        }
    }
}

// The bound tells every accepted length from any longer file.
TEST(CardFileFormats, ReadBoundIsOnePastTheLongestRow) {
    // Worked out again from the public table, so the constant is checked against the rows and not
    // against a copied number.
    std::size_t longest = 0;
    for (const CardFileFormat* format : card_file_formats()) {
        SCOPED_TRACE(format->name);
        EXPECT_LT(format->max_length, kCardReadBound);
        longest = std::max(longest, format->max_length);
    }
    EXPECT_EQ(kCardReadBound, longest + 1);
}

// Must stay below kAlsoRead: strings in one source file are initialised in the order they are
// defined, and this one is built from the other.
const std::string kUnsupported =
    "unsupported card format for 'cards/x.srm': expected a .gme file (134976 bytes) or a raw "
    "memory-card image (.srm/.mcd; 131072 bytes starting with MC)" +
    kAlsoRead;

// One file of every row, from the samples: "quest.<row>" holds the quest
// card, "atlas.<row>" its three-block save.
struct RowFile {
    // Points at a row of the static table; nothing here owns it.
    const CardFileFormat* row;
    Bytes content;
};

std::vector<RowFile> row_files() {
    std::vector<RowFile> out;
    for (samples::SampleFile& file : samples::format_files()) {
        // "quest.gme" gives "gme". A name without a dot gives npos + 1 = 0, hence the whole name,
        // which then fails the lookup below. The view refers to file.name, so only the content may
        // be moved out of `file`.
        const std::string_view row = std::string_view(file.name).substr(file.name.find('.') + 1);
        const auto formats = card_file_formats();
        const auto found = std::ranges::find(formats, row, &CardFileFormat::name);
        if (found == formats.end()) {
            // ADD_FAILURE records the problem and goes on; the ASSERT macros cannot be used in a
            // function that returns a value.
            ADD_FAILURE() << "no row named " << row;
        } else {
            out.push_back({*found, std::move(file.content)});
        }
    }
    return out;
}

// Takes the bytes by value, so the caller's file stays intact and one sample can serve several
// damaged variants. `offset` must lie inside the file.
Bytes flipped(Bytes bytes, std::size_t offset, std::uint8_t mask = 0x01) {
    bytes[offset] ^= mask;
    return bytes;
}

// The offset of the byte that makes a file of `format` what it is: a magic or
// the "MC" of the card inside.
std::size_t magic_offset(const CardFileFormat* format) {
    if (format == &kGmeFormat)
        return kGmeHeaderSize;  // the magic only warns; the card's "MC" decides
    if (format == &kVmpFormat || format == &kPsvFormat) return 1;  // 00 50 4D 56, 00 56 53 50
    if (format == &kPsxSaveFormat) return kPsxHeaderSize;          // "SC"
    // For an MCS save the byte is the state of its directory frame, 0x51 for First. For MCX, a
    // changed bit in the first cipher block garbles the decrypted bytes that must be zero.
    return 0;  // "MC", "VgsM", "PSV", MCX's first cipher block, 0x51, "SC"
}

// Every row, at its length and magic, one byte short and long, with its
// magic damaged: only the row itself takes the first; none takes the others.
TEST(CardFileDetection, EveryRowByLengthAndMagic) {
    const std::vector<RowFile> files = row_files();
    // A row added to the table without a sample file makes the counts differ and fails here,
    // instead of going untested.
    ASSERT_EQ(files.size(), card_file_formats().size());
    for (const RowFile& file : files) {
        SCOPED_TRACE(file.row->name);
        Bytes longer = file.content;
        longer.push_back(0);
        // One byte less breaks the fixed lengths and also those counted in blocks: a cut DexDrive
        // file or a raw save must hold whole blocks of 8192 bytes.
        const Bytes shorter(file.content.begin(), file.content.end() - 1);
        EXPECT_EQ(format_of(file.content), file.row);
        EXPECT_EQ(format_of(shorter), nullptr);
        EXPECT_EQ(format_of(longer), nullptr);
        EXPECT_EQ(format_of(flipped(file.content, magic_offset(file.row))), nullptr);
    }
}

// Files that look like one row but are none, or are another: each is the
// row given (Unknown: none) and no other row recognises it too.
TEST(CardFileDetection, Lookalikes) {
    const Bytes card = samples::quest_card();
    const Bytes vmp = *to_vmp(card);
    const Bytes vgs = *to_vgs(card);
    const SingleSave atlas = *save_at(card, 1);
    const Bytes psv = *to_psv_save(atlas);
    // Each of the next two files carries one format's magic at another format's length, 131200
    // bytes for VMP and 131136 for VGS, so neither length nor magic may decide alone.
    Bytes vgs_magic_at_vmp_length = vmp;
    std::ranges::copy(ByteView(vgs).first(4), vgs_magic_at_vmp_length.begin());
    Bytes vmp_magic_at_vgs_length = vgs;
    // Eight bytes take in the header length after the magic as well, so the file's own length is
    // what rules it out.
    std::ranges::copy(ByteView(vmp).first(8), vmp_magic_at_vgs_length.begin());
    // Bit 0x40 turns the header length 0x80 into 0xC0 while the magic and the file length stay
    // right.
    Bytes vmp_other_header_length = flipped(vmp, 4, 0x40);  // 0xC0
    Bytes psv_card_magic_on_a_save = psv;
    std::ranges::copy(std::string_view("PSV"), psv_card_magic_on_a_save.begin());
    Bytes psv_save_magic_on_a_card = make_psx_card(card);
    std::ranges::copy(ByteView(psv).first(4), psv_save_magic_on_a_card.begin());
    Bytes ps2_psv = psv;
    // This byte is the only change, so the refusal must come from it and not from the length or
    // the magic.
    ps2_psv[0x3C] = 2;
    Bytes mcx_plain_text(kMcxPrefixSize, 0);  // what MCX encrypts, not encrypted
    mcx_plain_text.insert(mcx_plain_text.end(), card.begin(), card.end());
    // Hashed before the digest is appended, so it covers the prefix and the card. The result is
    // 128 + 131072 + 32 = 131232 bytes, the length of a real MCX, and only the decryption test can
    // refuse it.
    const Sha256Digest digest = sha256(mcx_plain_text);
    mcx_plain_text.insert(mcx_plain_text.end(), digest.begin(), digest.end());
    // Sixteen blocks are 131072 bytes, the length of a raw card, but the file starts with "SC".
    // The raw row misses its "MC", and a raw save may hold at most 15 blocks.
    Bytes sixteen_blocks(kCardSize, 0);  // a raw save one block longer than any
    std::ranges::copy(ByteView(atlas.blocks).first(kBlockSize), sixteen_blocks.begin());
    // The 128-byte frame in front makes 128 + 131072 = 131200 bytes.
    Bytes mcs_of_sixteen_blocks = sixteen_blocks;  // the length of a VMP
    mcs_of_sixteen_blocks.insert(mcs_of_sixteen_blocks.begin(), atlas.frame.begin(),
                                 atlas.frame.end());
    Bytes lower_case_sc = to_raw_save(atlas);
    lower_case_sc[0] = 's';
    lower_case_sc[1] = 'c';
    // 0x20 is the ASCII case bit, so "sc" becomes "Sc". Both letters in lower case are accepted, a
    // mixture is not.
    Bytes upper_and_lower = flipped(lower_case_sc, 0, 0x20);  // "Sc"
    Bytes vgs_without_card = flipped(vgs, kVgsHeaderSize);
    Bytes psx_card_without_card = flipped(make_psx_card(card), 0x100);
    // Damages the "C" where the two lines above damage the "M", so a test of the first letter
    // alone would not pass.
    Bytes vmp_without_card = flipped(vmp, kVmpHeaderSize + 1);
    const Bytes gme = make_gme(card);
    const Bytes gme_cut = resized(gme, kGmeHeaderSize + (2 * kBlockSize));
    // Differs from the file above only in the magic: at a shortened length the magic is required,
    // while at full length its absence is just a warning.
    const Bytes gme_cut_without_magic =
        resized(make_gme(card, false), kGmeHeaderSize + (2 * kBlockSize));
    const Bytes gme_cut_without_card = flipped(gme_cut, kGmeHeaderSize);
    const Bytes gme_cut_one_byte_long = resized(gme_cut, gme_cut.size() + 1);
    // The length tells the two apart: 54 + 3 x 8192 = 24630 bytes is no whole number of blocks, so
    // the raw-save row must refuse it despite the "SC" at 0.
    Bytes psx_save_sc_at_zero = to_psx_save(atlas);  // "SC" where a raw save has it, too
    psx_save_sc_at_zero[0] = 'S';
    psx_save_sc_at_zero[1] = 'C';

    struct Case {
        const char* what;
        Bytes content;
        const CardFileFormat* format;
    };
    const Case cases[] = {
        {"VGS magic at the length of a VMP", vgs_magic_at_vmp_length, nullptr},
        {"VMP magic at the length of a VGS", vmp_magic_at_vgs_length, nullptr},
        {"VMP of another header length", vmp_other_header_length, nullptr},
        {"VGS without MC at 0x40", vgs_without_card, nullptr},
        {"PSX card without MC at 0x100", psx_card_without_card, nullptr},
        {"VMP without MC at 0x80", vmp_without_card, nullptr},
        {"PSX-card magic on a PSV save", psv_card_magic_on_a_save, nullptr},
        {"PSV save magic on a PSX card", psv_save_magic_on_a_card, nullptr},
        {"a PS2 PSV", ps2_psv, nullptr},
        {"MCX plain text", mcx_plain_text, nullptr},
        {"a raw save of 16 blocks", sixteen_blocks, nullptr},
        {"an MCS of 16 blocks", mcs_of_sixteen_blocks, nullptr},
        {"a raw save with sc", lower_case_sc, &kRawSaveFormat},
        {"a raw save with Sc", upper_and_lower, nullptr},
        {"a 54-byte header whose name starts with SC", psx_save_sc_at_zero, &kPsxSaveFormat},
        {"a DexDrive file cut after two blocks", gme_cut, &kGmeFormat},
        {"the same without the magic", gme_cut_without_magic, nullptr},
        {"the same without MC", gme_cut_without_card, nullptr},
        {"the same and a byte", gme_cut_one_byte_long, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(format_of(c.content), c.format);
        const auto rows = card_file_formats();
        // Asks each row directly, without format_of's length test and first-match order, so an
        // overlap that the table order would hide still shows up.
        EXPECT_LE(std::ranges::count_if(
                      rows, [&](const CardFileFormat* row) { return row->recognises(c.content); }),
                  1);
    }
}

// What no row takes is refused word for word as it always was: the refusals
// name the DexDrive and raw rows only.
TEST(CardFileDetection, RefusalsOfAnUnknownFileAreUnchanged) {
    for (const RowFile& file : row_files()) {
        SCOPED_TRACE(file.row->name);
        // The damage leaves the length right, so a near miss must get the general refusal and not
        // a message of its own format.
        const Bytes damaged = flipped(file.content, magic_offset(file.row));
        Result<CardView> loaded = view_card(damaged, "cards/x.srm");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().message(), kUnsupported);
        Result<CardView> source = load_import_source(damaged, damaged.size(), "s.bin");
        ASSERT_FALSE(source);
        EXPECT_EQ(source.error().message(),
                  "source must be a DexDrive .gme file (134976 bytes) or a raw memory-card image "
                  "(.srm/.mcd; 131072 bytes starting with MC)" +
                      kAlsoRead + ": found " + std::to_string(damaged.size()) +
                      " bytes in 's.bin'");
    }
}

// Every container yields the card inside it, every single-save file the
// one-save card of its save, without a warning.
TEST(CardFileReading, EveryRowYieldsItsCard) {
    const Bytes card = samples::quest_card();
    const SingleSave atlas = *save_at(card, 1);
    for (const RowFile& file : row_files()) {
        SCOPED_TRACE(file.row->name);
        Result<CardView> loaded = view_card(file.content, "x");
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->format, file.row);
        EXPECT_TRUE(loaded->warnings.empty());
        // A CardView carries a save exactly when its row is a single-save format; code that
        // handles saves depends on this.
        EXPECT_EQ(loaded->save.has_value(), file.row->single_save);
        if (!file.row->single_save) {
            EXPECT_EQ(copy_of(loaded->card()), card);
            continue;
        }
        ASSERT_TRUE(loaded->save);
        EXPECT_EQ(loaded->save->blocks, atlas.blocks);
        // A raw save is data blocks alone, with no directory frame to take a name from.
        const bool named = file.row != &kRawSaveFormat;
        EXPECT_EQ(loaded->save->named, named);
        if (named) {
            EXPECT_EQ(copy_of(loaded->card()), one_save_card(atlas));
            continue;
        }
        // The same save without its name, until the user gives it one.
        EXPECT_EQ(parse_raw(loaded->card())->saves.at(0).name, "");
        // The name fills three directory fields: region "BA" (2), product code "SLUS-97101" (10)
        // and identifier "ATLAS000" (8). Once it is given, the one-save card must match that of
        // the original byte for byte.
        EXPECT_EQ(one_save_card(*with_name(*loaded->save, "BASLUS-97101ATLAS000")),
                  one_save_card(atlas));
    }
}

// A DexDrive file cut short is read as the card with its missing blocks
// free, with a warning that names the file as shown.
TEST(CardFileReading, ADexDriveFileCutShortWarns) {
    const Bytes card = samples::quest_card();
    const Bytes whole = make_gme(card);
    // Three blocks are block 0 with the directory and the data of slots 1 and 2: 3904 + 3 x 8192 =
    // 28480 bytes.
    const Bytes cut(whole.begin(), whole.begin() + kGmeHeaderSize + (3 * kBlockSize));
    ASSERT_EQ(cut.size(), 28480u);
    Result<CardView> loaded = view_card(cut, "cards/cut.gme");
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->format, &kGmeFormat);
    EXPECT_EQ(loaded->blocks_held, 3u);
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{
                                    "cards/cut.gme holds 3 of 16 blocks; the rest read as free"});
    // The card is still full size; what the file lacks is filled in after the third block.
    EXPECT_EQ(copy_of(loaded->card()), resized(resized(card, 3 * kBlockSize), kCardSize));
    // A path can hold control bytes that a terminal would act on. The escape byte 0x1B must appear
    // as the visible symbol U+241B, whose UTF-8 form is E2 90 9B.
    Result<CardView> escaped = view_card(cut, "\x1b[2J.gme");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->warnings,
              std::vector<std::string>{
                  "\xE2\x90\x9B[2J.gme holds 3 of 16 blocks; the rest read as free"});

    // The same row without a warning, so the warning follows from the block count and not from the
    // format.
    Result<CardView> full = view_card(whole, "x.gme");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->blocks_held, kBlockCount);
    EXPECT_TRUE(full->warnings.empty());
}

TEST(CardFileReading, MissingSlots) {
    const std::vector<std::size_t> chain = {3, 1, 6};
    EXPECT_EQ(missing_slots(chain, kBlockCount), std::vector<std::size_t>{});
    EXPECT_EQ(missing_slots(chain, 7), std::vector<std::size_t>{6});
    // With two blocks held, even slot 1 is missing, since its data is block 2. The result keeps
    // the chain's order and is not sorted.
    EXPECT_EQ(missing_slots(chain, 2), (std::vector<std::size_t>{3, 1, 6}));
    // Shaped like the chain of a save whose links loop: slots 6 and 7 recur but must be reported
    // once each, or the message would repeat them.
    const std::vector<std::size_t> looped = {3, 6, 7, 6, 7, 6};
    EXPECT_EQ(missing_slots(looped, 7), (std::vector<std::size_t>{6, 7}));
    // Slot index 6 is shown as slot 7, and a single slot drops both plural endings.
    EXPECT_EQ(missing_blocks_text(std::vector<std::size_t>{6}, 7),
              "the file lacks the save's block in slot 7 (it holds 7 of 16 blocks)");
    EXPECT_EQ(missing_blocks_text(std::vector<std::size_t>{3, 1, 6}, 2),
              "the file lacks the save's blocks in slots 4, 2 and 7 (it holds 2 of 16 blocks)");
}

// A VMP whose signature, or an MCX whose checksum, does not match is still
// read, as it is, with a warning.
TEST(CardFileReading, DamagedSignaturesAndChecksumsWarn) {
    const Bytes card = samples::quest_card();
    const Bytes vmp = *to_vmp(card);
    const Bytes mcx = *mcx_encrypt(card);
    const Bytes psv = *to_psv_save(*save_at(card, 1));
    constexpr const char* kVmpWarning =
        "VMP signature does not match; a PSP or PS Vita will refuse this card";
    constexpr const char* kMcxWarning =
        "MCX checksum does not match; a PS Vita will refuse this card";
    constexpr const char* kPsvWarning = "PSV signature does not match; a PS3 will refuse this save";
    // An offset into block 1, past the header and directory in block 0. The damage reaches save
    // data only, so the "MC" test still passes and the file is still read.
    const std::size_t in_card = 0x2000 + 100;
    struct Case {
        const char* what;
        Bytes content;
        const char* warning;
        bool card_intact;
    };
    // The signature, seed and checksum bytes lie outside the card, so the card must come through
    // unchanged. In the card-byte cases the data itself changes, and it must be returned as found,
    // not repaired or refused.
    const Case cases[] = {
        {"VMP signature", flipped(vmp, 0x20), kVmpWarning, true},
        {"VMP seed", flipped(vmp, 0x0C + 19), kVmpWarning, true},
        {"VMP card byte", flipped(vmp, kVmpHeaderSize + in_card), kVmpWarning, false},
        {"MCX checksum", flipped(mcx, kMcxFileSize - 1), kMcxWarning, true},
        {"MCX card byte", flipped(mcx, kMcxPrefixSize + in_card), kMcxWarning, false},
        {"PSV signature", flipped(psv, 0x1C), kPsvWarning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<CardView> loaded = view_card(c.content, "x");
        ASSERT_TRUE(loaded) << loaded.error().message();
        EXPECT_EQ(loaded->warnings, std::vector<std::string>{c.warning});
        // The PSV case ends here: it holds one save, so there is no quest card to compare it with.
        if (loaded->save) continue;
        EXPECT_EQ(copy_of(loaded->card()) == card, c.card_intact);
        EXPECT_EQ(loaded->card().size(), kCardSize);
    }
}

// The reader agrees with the published check values: the blank card as a
// VMP and as an MCX is read back without a warning.
TEST(CardFileReading, CheckValueFilesVerify) {
    const Bytes card = formatted_card();
    const Bytes vmp = *to_vmp(card);
    const Bytes mcx = *mcx_encrypt(card);
    // Fixes the written bytes before they are read back. Without these digests a mistake shared by
    // writer and reader would cancel out and the round trip would still pass.
    ASSERT_EQ(hex(sha256(vmp)), "66067e52523505ce935f68d48198c34e8b69c9f1c1b0d964bf2dae02df352045");
    ASSERT_EQ(hex(sha256(mcx)), "8cdd05a87b47410535418e236c9f88f12f5fe5e9d1dce7dcb703ca43b5aa25d9");
    for (const Bytes* file : {&vmp, &mcx}) {
        Result<CardView> loaded = view_card(*file, "blank");
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(loaded->warnings.empty());
        EXPECT_EQ(copy_of(loaded->card()), card);
    }
}

}  // namespace
}  // namespace quorvix::ps1
