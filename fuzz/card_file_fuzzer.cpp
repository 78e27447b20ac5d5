// Fuzzes the loader table: format_of, view_card and
// load_import_source, every row's recognises and unwrap, and the readers
// beneath them (parse_gme, mcx_decrypt, read_mcs, read_raw_save,
// read_psx_save, read_psv_save), on any bytes.
//
// Input: one shape byte, then the rest. Shape 0 takes the rest as the file.
// Shape k (1..rows) builds a file of row k - 1 with the program's own
// writers, so that the exact lengths, magics, signatures and the MCX
// encryption are met: the rest is a damage count byte (0..4), that many
// damages (a 3-byte offset into the file and a byte it is XORed with), a
// block-count byte for a single save (1..15), then the payload: for a card
// container the card in compact form (fuzz_input.h), for a single save its
// directory frame (128 bytes) and then the start of its blocks.
//
// The invariant: every reader either fails or returns a 131072-byte card
// that parses, or a save of 1..15 blocks whose one-save card lists it alone;
// and a file list reads in part lists as the whole file does.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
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
#include "ps1/formats/signing.h"
#include "ps1/formats/vgs.h"
#include "ps1/formats/vmp.h"
#include "ps1/save_file.h"
#include "testing/builder.h"

namespace {

using namespace quorvix;
using namespace quorvix::ps1;

constexpr SignatureLayout kVmpLayout{0x0C, 0x20};
constexpr SignatureLayout kPsvLayout{0x08, 0x1C};
constexpr std::size_t kPsxCardHeaderSize = 256;
constexpr std::size_t kMaxDamages = 4;

constexpr std::string_view kUnsupported =
    "unsupported card format for 'x.bin': expected a .gme file (134976 bytes) or a raw "
    "memory-card image (.srm/.mcd; 131072 bytes starting with MC)";

Bytes must(Result<Bytes> bytes) {
    QUORVIX_FUZZ_CHECK(bytes.has_value());
    return std::move(*bytes);
}

SingleSave save_from(fuzz::Reader& in) {
    const std::size_t blocks = 1 + (in.byte() % kMaxSaveBlocks);
    SingleSave save{Bytes(kFrameSize, 0), Bytes(blocks * kBlockSize, 0), true};
    const ByteView frame = in.take(kFrameSize);
    std::ranges::copy(frame, save.frame.begin());
    save.frame[kStateOffset] = state_byte(FrameState::First);
    for (std::size_t i = 0; i < save.blocks.size(); ++i) save.blocks[i] = fuzz::filler(i);
    const ByteView head = in.rest();
    std::copy_n(head.begin(), std::min(head.size(), save.blocks.size()), save.blocks.begin());
    save.blocks[0] = 'S';
    save.blocks[1] = 'C';
    return save;
}

// A file of `row`, written as quorvix writes it (the PSX-card container,
// which it only reads, as the tests build it).
Bytes file_of(const CardFileFormat& row, fuzz::Reader& in) {
    if (row.single_save) {
        const SingleSave save = save_from(in);
        if (&row == &kMcsFormat) return to_mcs(save);
        if (&row == &kRawSaveFormat) return to_raw_save(save);
        if (&row == &kPsxSaveFormat) return to_psx_save(save);
        return must(to_psv_save(save));
    }
    // The block count: for a DexDrive file, its high half cuts the file after
    // that many blocks (0: whole); other rows leave it unused.
    const std::size_t cut = in.byte() >> 4;
    Bytes card = fuzz::expand_card(in.rest());
    if (&row == &kGmeFormat) {
        Bytes file = must(to_gme(card));
        if (cut != 0) file.resize(kGmeHeaderSize + (cut * kBlockSize));
        return file;
    }
    if (&row == &kVgsFormat) return must(to_vgs(card));
    if (&row == &kPsxCardFormat) return make_psx_card(card);
    if (&row == &kVmpFormat) return must(to_vmp(card));
    if (&row == &kMcxFormat) return must(mcx_encrypt(card));
    return card;
}

Bytes build_file(fuzz::Reader& in) {
    const auto rows = card_file_formats();
    const std::size_t shape = in.byte() % (rows.size() + 1);
    if (shape == 0) {
        const ByteView rest = in.rest();
        return Bytes(rest.begin(), rest.end());
    }
    const std::size_t damages = in.byte() % (kMaxDamages + 1);
    struct Damage {
        std::size_t offset;
        std::uint8_t mask;
    };
    Damage damage[kMaxDamages] = {};
    for (std::size_t i = 0; i < damages; ++i) {
        damage[i].offset =
            in.byte() | (std::size_t{in.byte()} << 8) | (std::size_t{in.byte()} << 16);
        damage[i].mask = in.byte();
    }
    Bytes file = file_of(*rows[shape - 1], in);
    for (std::size_t i = 0; i < damages; ++i)
        file[damage[i].offset % file.size()] ^= damage[i].mask;
    return file;
}

// What every single save promises: 1..15 whole blocks, a first frame that
// starts a save with a matching checksum, and a one-save card that lists it
// alone and gives the same blocks back.
void check_save(const SingleSave& save) {
    QUORVIX_FUZZ_CHECK(save.frame.size() == kFrameSize);
    QUORVIX_FUZZ_CHECK(save.blocks.size() % kBlockSize == 0);
    QUORVIX_FUZZ_CHECK(save.block_count() >= 1 && save.block_count() <= kMaxSaveBlocks);
    QUORVIX_FUZZ_CHECK(save.frame[kStateOffset] == state_byte(FrameState::First));
    QUORVIX_FUZZ_CHECK(save.frame[kChecksumOffset] == frame_checksum(save.frame));

    const Bytes card = one_save_card(save);
    Result<CardSummary> summary = parse_raw(card);
    QUORVIX_FUZZ_CHECK(summary.has_value());
    QUORVIX_FUZZ_CHECK(summary->warnings.empty());
    QUORVIX_FUZZ_CHECK(summary->saves.size() == 1);
    QUORVIX_FUZZ_CHECK(summary->saves[0].slot_index == 0);
    QUORVIX_FUZZ_CHECK(summary->saves[0].blocks == save.block_count());
    QUORVIX_FUZZ_CHECK(summary->free_slots == kSlotCount - save.block_count());
    Result<SingleSave> back = save_at(card, 0);
    QUORVIX_FUZZ_CHECK(back.has_value());
    QUORVIX_FUZZ_CHECK(back->blocks == save.blocks);
}

// A raw save named as the import names it: refused with the one message, or
// a save carrying the name.
void check_naming(const SingleSave& save, std::string_view name) {
    Result<SingleSave> named = with_name(save, name);
    if (!named) {
        QUORVIX_FUZZ_CHECK(named.error().message().ends_with(
            "' must be 1 to 20 printable ASCII characters, not only spaces"));
        return;
    }
    QUORVIX_FUZZ_CHECK(named->named);
    QUORVIX_FUZZ_CHECK(stored_name(named->frame) == name);
    QUORVIX_FUZZ_CHECK(named->blocks == save.blocks);
    check_save(*named);
}

// Where each container keeps the card, for those that keep it as it is.
std::size_t card_offset(const CardFileFormat& row) {
    if (&row == &kGmeFormat) return kGmeHeaderSize;
    if (&row == &kVgsFormat) return kVgsHeaderSize;
    if (&row == &kPsxCardFormat) return kPsxCardHeaderSize;
    if (&row == &kVmpFormat) return kVmpHeaderSize;
    return 0;
}

void check_loaded(const CardView& loaded, const CardFileFormat& row, ByteView content) {
    QUORVIX_FUZZ_CHECK(loaded.card().size() == kCardSize);
    QUORVIX_FUZZ_CHECK(has_signature(loaded.card()));
    QUORVIX_FUZZ_CHECK(parse_raw(loaded.card()).has_value());
    QUORVIX_FUZZ_CHECK(loaded.save.has_value() == row.single_save);
    QUORVIX_FUZZ_CHECK(loaded.warnings.size() <= 1);
    if (loaded.save) {
        check_save(*loaded.save);
        QUORVIX_FUZZ_CHECK(std::ranges::equal(loaded.card(), one_save_card(*loaded.save)));
        QUORVIX_FUZZ_CHECK(loaded.save->named == (&row != &kRawSaveFormat));
    }
    if (&row == &kMcxFormat) {
        Result<McxContents> plain = mcx_decrypt(content);
        QUORVIX_FUZZ_CHECK(plain.has_value() && plain->has_card_header);
        QUORVIX_FUZZ_CHECK(std::ranges::equal(loaded.card(), plain->card));
        QUORVIX_FUZZ_CHECK(loaded.warnings.empty() == plain->checksum_matches);
    } else if (&row == &kVmpFormat) {
        QUORVIX_FUZZ_CHECK(loaded.warnings.empty() == verify(content, kVmpLayout));
    } else if (&row == &kPsvFormat) {
        QUORVIX_FUZZ_CHECK(loaded.warnings.empty() == verify(content, kPsvLayout));
    } else if (&row != &kGmeFormat) {  // the magic's warning is gme_fuzzer's
        QUORVIX_FUZZ_CHECK(loaded.warnings.empty());
    }
    if (!row.single_save && &row != &kMcxFormat) {
        // The card as it stands in the file; a DexDrive file cut short holds
        // its first blocks, and the rest read as zero.
        const ByteView inside = content.subspan(card_offset(row));
        QUORVIX_FUZZ_CHECK(inside.size() == loaded.blocks_held * kBlockSize);
        QUORVIX_FUZZ_CHECK(std::ranges::equal(loaded.card().first(inside.size()), inside));
        QUORVIX_FUZZ_CHECK(std::ranges::all_of(loaded.card().subspan(inside.size()),
                                               [](std::uint8_t b) { return b == 0; }));
    } else {
        QUORVIX_FUZZ_CHECK(loaded.blocks_held == kBlockCount);
    }
}

// The single-save readers and the container decoders straight, on any bytes:
// each accepts exactly what its content test accepts.
void check_readers(ByteView content) {
    struct Reader {
        bool (*recognises)(ByteView);
        Result<ReadSave> (*read)(ByteView);
    };
    constexpr Reader kReaders[] = {{is_mcs, read_mcs},
                                   {is_raw_save, read_raw_save},
                                   {is_psx_save, read_psx_save},
                                   {is_psv_save, read_psv_save}};
    for (const Reader& reader : kReaders) {
        Result<ReadSave> read = reader.read(content);
        QUORVIX_FUZZ_CHECK(read.has_value() == reader.recognises(content));
        if (!read) continue;
        check_save(read->save);
        QUORVIX_FUZZ_CHECK(read->warnings.size() <= 1);
    }

    Result<McxContents> plain = mcx_decrypt(content);
    QUORVIX_FUZZ_CHECK(plain.has_value() == (content.size() == kMcxFileSize));
    if (plain) QUORVIX_FUZZ_CHECK(plain->card.size() == kCardSize);

    Result<ParsedGme> gme = parse_gme(content, content.size());
    const bool gme_length =
        content.size() == kGmeFileSize ||
        (has_gme_magic(content) && content.size() > kGmeHeaderSize &&
         content.size() < kGmeFileSize && (content.size() - kGmeHeaderSize) % kBlockSize == 0);
    QUORVIX_FUZZ_CHECK(gme.has_value() ==
                       (gme_length && has_signature(content.subspan(kGmeHeaderSize))));
    if (gme) QUORVIX_FUZZ_CHECK(gme->card.raw.size() == kCardSize);
}

// A file that list reads in part (in_place_format): its header and the
// card's first block, then the title frame of each save that block names,
// the rest zero. Whenever those parts make the row the length names, the
// whole file is of that row and lists the same: the same warnings, summary
// and comments.
void check_in_part(ByteView content) {
    const CardFileFormat* row = in_place_format(content.size());
    if (row == nullptr) return;
    const std::size_t card = *row->card_in_place;
    Bytes part(content.size(), 0);
    std::copy_n(content.begin(), card + kBlockSize, part.begin());
    for (const std::size_t offset : title_frames(ByteView(part).subspan(card, kBlockSize)).view()) {
        std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(card + offset), kFrameSize,
                    part.begin() + static_cast<std::ptrdiff_t>(card + offset));
    }
    if (format_of(part) != row) return;  // read whole, then
    QUORVIX_FUZZ_CHECK(format_of(content) == row);
    Result<CardView> whole = view_card(content, "x.bin");
    Result<CardView> in_part = view_card(part, "x.bin");
    QUORVIX_FUZZ_CHECK(whole.has_value() && in_part.has_value());
    QUORVIX_FUZZ_CHECK(whole->warnings == in_part->warnings);
    Result<CardSummary> listed = parse_raw(whole->card());
    Result<CardSummary> listed_in_part = parse_raw(in_part->card());
    QUORVIX_FUZZ_CHECK(listed.has_value() && listed_in_part.has_value());
    QUORVIX_FUZZ_CHECK(*listed_in_part == *listed);
    if (row->comments != nullptr) {
        for (std::size_t slot = 0; slot < kSlotCount; ++slot)
            QUORVIX_FUZZ_CHECK(row->comments->text(content, slot) ==
                               row->comments->text(part, slot));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const Bytes file = build_file(in);
    const ByteView content(file);

    // Every row, not only the first that matches: no two rows take the same
    // file, so the table's order decides nothing.
    const CardFileFormat* recognised = nullptr;
    std::size_t matches = 0;
    for (const CardFileFormat* format : card_file_formats()) {
        const CardFileFormat& row = *format;
        if (!row.recognises(content)) continue;
        ++matches;
        recognised = &row;
        QUORVIX_FUZZ_CHECK(content.size() <= row.max_length);
        Result<CardView> view = row.unwrap(content);
        // What a row recognises, it reads.
        QUORVIX_FUZZ_CHECK(view.has_value());
        QUORVIX_FUZZ_CHECK(view->card().size() == kCardSize);
        check_loaded(*view, row, content);
        if (view->save && !view->save->named) {
            check_naming(*view->save, std::string_view(reinterpret_cast<const char*>(data),
                                                       std::min<std::size_t>(size, 24)));
        }
    }
    QUORVIX_FUZZ_CHECK(matches <= 1);
    QUORVIX_FUZZ_CHECK(format_of(content) == recognised);

    Result<CardView> loaded = view_card(content, "x.bin");
    QUORVIX_FUZZ_CHECK(loaded.has_value() == (recognised != nullptr));
    if (loaded) {
        QUORVIX_FUZZ_CHECK(loaded->format == recognised);
        check_loaded(*loaded, *recognised, content);
    } else {
        // The refusal starts with the two rows it always named, word for
        // word, then names the others read.
        QUORVIX_FUZZ_CHECK(
            loaded.error().message().starts_with(std::string(kUnsupported) + "; also read: "));
    }
    Result<CardView> source = load_import_source(content, content.size(), "x.bin");
    QUORVIX_FUZZ_CHECK(source.has_value() == loaded.has_value());
    if (source) QUORVIX_FUZZ_CHECK(std::ranges::equal(source->card(), loaded->card()));

    check_readers(content);
    check_in_part(content);
    return 0;
}
