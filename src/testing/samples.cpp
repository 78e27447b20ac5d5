/*
 * Makes the sample, damaged, fixture and random cards as named files held in memory. Each card
 * begins as a blank one and receives its saves through make_save and write_save; the damaged ones
 * are then altered frame by frame. The random cards take their slots, names, titles and fill bytes
 * from a Random started with the given seed. For a series, files_of runs one such generator
 * through all the files and hands each card a seed of its own.
 */
#include "testing/samples.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "ps1/crypto.h"
#include "ps1/formats/gme.h"
#include "ps1/formats/mcs.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/psv.h"
#include "ps1/formats/psx_save.h"
#include "ps1/formats/raw_save.h"
#include "ps1/formats/vgs.h"
#include "ps1/formats/vmp.h"
#include "ps1/save_file.h"
#include "testing/builder.h"

namespace quorvix::samples {

namespace {

using ps1::SaveSpec;

// The length comes from the view: a literal gives its text without the closing zero byte.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// "サンプルクエスト　ｾｰﾌﾞﾃﾞｰﾀ１" in Shift_JIS: fullwidth katakana, the
// ideographic space, half-width katakana, a fullwidth digit.
constexpr std::string_view kQuestJapaneseTitle =
    "\x83\x54\x83\x93\x83\x76\x83\x8B\x83\x4E\x83\x47\x83\x58\x83\x67"
    "\x81\x40"
    "\xBE\xB0\xCC\xDE\xC3\xDE\xB0\xC0"
    "\x82\x50";

// UTF-16LE behind its byte-order mark.
Bytes utf16le_title(std::u16string_view text) {
    // Each unit is stored low byte first, so "S" becomes 53 00 and U+2726 becomes 26 27. A title
    // in this form therefore has zero bytes inside it.
    Bytes out = {0xFF, 0xFE};
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

SaveSpec make_save(std::string region, std::string product, std::string identifier, Bytes title,
                   std::vector<std::size_t> slots, std::uint8_t fill, bool deleted = false) {
    SaveSpec save;
    save.region = std::move(region);
    save.product_code = std::move(product);
    save.identifier = std::move(identifier);
    save.title = std::move(title);
    save.slots = std::move(slots);
    save.fill = fill;
    save.deleted = deleted;
    return save;
}

// splitmix64: small, fast, and the same sequence everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        // The state moves by an odd constant, so it passes through all 2^64 values before it
        // repeats. The shifts and multiplications only mix the returned copy. An extra draw
        // anywhere shifts the values that later callers get.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform enough in 0..n-1 for test data.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

  private:
    std::uint64_t state_;
};

// The order and number of the words decide what a given draw means, so a change here changes the
// titles made from existing seeds.
constexpr std::array<std::string_view, 10> kWords = {
    "Save", "Stage", "Lap", "Chapter", "Hero", "Data", "Castle", "Track", "Dungeon", "Final",
};

// One title character or word, already encoded in Shift_JIS; never a zero byte.
std::string random_title_piece(Random& random) {
    switch (random.below(5)) {
        case 0:
            return std::string(kWords[random.below(kWords.size())]) + " ";
        case 1:
            return std::to_string(random.below(100));
        case 2: {  // hiragana 82 9F..82 F1
            return {'\x82', static_cast<char>(0x9F + random.below(0xF1 - 0x9F + 1))};
        }
        case 3: {  // katakana 83 40..83 96, without the unused 83 7F
            // There are 87 trail bytes to draw from. 7F is moved to 80 instead of drawn again,
            // which makes 80 twice as likely but keeps the number of draws fixed.
            std::size_t trail = 0x40 + random.below(0x96 - 0x40 + 1);
            if (trail == 0x7F) trail = 0x80;
            return {'\x83', static_cast<char>(trail)};
        }
        default:  // half-width katakana A6..DF
            return {static_cast<char>(0xA6 + random.below(0xDF - 0xA6 + 1))};
    }
}

Bytes random_title(Random& random) {
    // With a 64-byte field this is 4 + (0..60), so 4 to 64 bytes.
    const std::size_t limit = 4 + random.below(ps1::kTitleSize - 3);
    std::string title;
    for (;;) {
        std::string piece = random_title_piece(random);
        // Pieces are added whole, so a two-byte character is never split at the limit. The first
        // piece goes in whatever the limit; at 8 bytes or fewer, such as "Chapter ", it still fits
        // the field.
        if (!title.empty() && title.size() + piece.size() > limit) break;
        title += piece;
    }
    return bytes_of(title);
}

// A title of exactly 64 bytes: 32 fullwidth characters (hiragana, katakana,
// fullwidth digits and letters).
Bytes full_title(Random& random) {
    std::string title;
    // Each case adds exactly two bytes, so the loop ends on 64 and not past it. A one-byte piece
    // here would break that.
    while (title.size() < ps1::kTitleSize) {
        switch (random.below(4)) {
            case 0:  // hiragana 82 9F..82 F1
                title += {'\x82', static_cast<char>(0x9F + random.below(0xF1 - 0x9F + 1))};
                break;
            case 1: {  // katakana 83 40..83 96, without the unused 83 7F
                std::size_t trail = 0x40 + random.below(0x96 - 0x40 + 1);
                if (trail == 0x7F) trail = 0x80;
                title += {'\x83', static_cast<char>(trail)};
                break;
            }
            case 2:  // fullwidth digits 82 4F..82 58
                title += {'\x82', static_cast<char>(0x4F + random.below(10))};
                break;
            default:  // fullwidth capitals 82 60..82 79
                title += {'\x82', static_cast<char>(0x60 + random.below(26))};
                break;
        }
    }
    return bytes_of(title);
}

// Fills the whole field, leaving no zero byte after the identifier. Repeats within a card are
// possible in principle and are not checked for.
std::string random_identifier(Random& random) {
    constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string out;
    for (std::size_t i = 0; i < ps1::kIdentifierWidth; ++i)
        out += kChars[random.below(kChars.size())];
    return out;
}

}  // namespace

// Covers titles in ASCII, Shift_JIS and UTF-16, a deleted save and chains of several blocks. Other
// functions here rely on the layout: format_files takes the save that starts in slot 1, and
// damaged_files needs slots 9 and 10 free.
Bytes quest_card() {
    Bytes card = ps1::blank_card();
    ps1::write_save(card, make_save("BA", "SLUS-97101", "QUEST001",
                                    bytes_of("Sample Quest - Chapter 1"), {0}, 0x11));
    ps1::write_save(card, make_save("BA", "SLUS-97101", "ATLAS000",
                                    bytes_of("Sample Quest World Atlas"), {1, 2, 3}, 0x22));
    ps1::write_save(card, make_save("BA", "SLUS-97101", "QUEST002",
                                    bytes_of("Sample Quest - Chapter 2"), {4}, 0x33, true));
    // The chain jumps from slot 5 to 8, over the save in slot 6, so its blocks are not next to
    // each other.
    ps1::write_save(card, make_save("BI", "SLPS-97102", "QUESTJP1", bytes_of(kQuestJapaneseTitle),
                                    {5, 8}, 0x44));
    ps1::write_save(card,
                    make_save("BE", "SLES-97103", "QUESTEU1",
                              utf16le_title(u"Sample Quest \u2726 \u00C9pilogue"), {6}, 0x55));
    return card;
}

// The first title starts with the UTF-8 byte-order mark.
Bytes racer_card() {
    Bytes card = ps1::blank_card();
    ps1::write_save(card,
                    make_save("BA", "SLUS-97201", "RACER001",
                              bytes_of("\xEF\xBB\xBFSample Racer \u2013 Season 1"), {0}, 0x66));
    // The chain runs backwards: frame 4 is the first and links to frame 2, so reading the slots in
    // ascending order would swap the blocks.
    ps1::write_save(card, make_save("BA", "SLUS-97201", "GHOST001",
                                    bytes_of("Sample Racer Ghost Lap"), {4, 2}, 0x77));
    return card;
}

std::vector<SampleFile> sample_files() {
    Bytes quest = quest_card();
    // Wrapped before `quest` is moved into the list below.
    Bytes quest_gme = ps1::make_gme(quest);
    return {
        {"Sample Quest (USA).srm", std::move(quest)},
        {"Sample Quest (USA).gme", std::move(quest_gme)},
        {"Sample Racer (USA)_1.mcd", racer_card()},
    };
}

// Each card gets sound saves first and its damage after, because write_save rebuilds the frames it
// writes and would undo earlier changes to them.
std::vector<SampleFile> damaged_files() {
    auto save = [](const char* identifier, std::vector<std::size_t> slots, const char* title,
                   std::uint8_t fill, bool deleted = false) {
        return make_save("BA", "SLUS-97301", identifier, bytes_of(title), std::move(slots), fill,
                         deleted);
    };
    auto set_size = [](Bytes& card, std::size_t index, std::uint32_t size) {
        for (std::size_t b = 0; b < 4; ++b) {
            card[ps1::frame_offset(index) + ps1::kSizeOffset + b] =
                static_cast<std::uint8_t>(size >> (8 * b));
        }
        // The checksum is made right again, so the size is the only thing wrong with the frame.
        ps1::fix_checksum(card, index);
    };

    Bytes power_cut = ps1::blank_card();
    ps1::write_save(power_cut, save("CUT00001", {0}, "Power Cut - Start", 0x12));
    ps1::write_save(power_cut, save("CUT00002", {1, 2, 3}, "Power Cut - Later", 0x23));
    // XOR with a non-zero value always changes the byte, so the last frame of CUT00002 surely
    // fails its checksum.
    power_cut[ps1::frame_offset(3) + ps1::kChecksumOffset] ^= 0x5A;
    // Frames 6 and 7 make a middle and a last block that no first block leads to; their checksums
    // are correct.
    ps1::set_frame(power_cut, 6, ps1::state_byte(ps1::FrameState::Middle), 7);
    ps1::set_frame(power_cut, 7, ps1::state_byte(ps1::FrameState::Last), ps1::kNoLink);

    Bytes other_tool = ps1::blank_card();
    ps1::write_save(other_tool, save("TOOL0001", {0, 1}, "Other Tool - Slot A", 0x34));
    ps1::write_save(other_tool, save("TOOL0002", {4}, "Other Tool - Slot B", 0x45));
    // Both first frames now claim a size of 0, though their chains have two blocks and one.
    set_size(other_tool, 0, 0);
    set_size(other_tool, 4, 0);
    // The header's own checksum. "MC" and zeros XOR to 4D ^ 43 = 0E, so 0 is wrong here.
    other_tool[ps1::kChecksumOffset] = 0;

    Bytes cross = ps1::blank_card();
    ps1::write_save(cross, save("CROSS001", {0, 2}, "Cross Linked - One", 0x56));
    ps1::write_save(cross, save("CROSS002", {1}, "Cross Linked - Two", 0x67));
    set_size(cross, 1, 2 * ps1::kBlockSize);
    // Slot 2 now belongs to two chains, 0 to 2 and 1 to 2. set_frame leaves the size just set in
    // place, so CROSS002 looks like a proper save of two blocks.
    ps1::set_frame(cross, 1, ps1::state_byte(ps1::FrameState::First), 2);
    ps1::write_save(cross, save("LOOP0001", {5, 6, 7}, "Cross Linked - Loop", 0x78));
    // The chain becomes 5, 6, 7, 6, 7 and so on, without an end. A reader that does not remember
    // the slots it has visited would never stop.
    ps1::set_frame(cross, 7, ps1::state_byte(ps1::FrameState::Middle), 6);

    Bytes deleted = ps1::blank_card();
    ps1::write_save(deleted, save("GONE0001", {2, 3}, "Console Deleted - Old", 0x89, true));
    // Takes slot 2 from the deleted save, whose second frame stays behind in slot 3 as a
    // DeletedLast without a first. The order of these two writes matters.
    ps1::write_save(deleted, save("NEW00001", {2}, "Console Deleted - New", 0x9A));
    ps1::write_save(deleted, save("GONE0002", {8, 9}, "Console Deleted - Whole", 0xAB, true));

    Bytes stale = quest_card();
    // Wrapped before QUEST003 is written, so the header's copies of the directory do not know that
    // save. The copy below then replaces only the card behind the header.
    Bytes stale_gme = ps1::make_gme(stale);
    ps1::write_save(stale, make_save("BA", "SLUS-97101", "QUEST003",
                                     bytes_of("Sample Quest - Chapter 3"), {9, 10}, 0xBC));
    std::ranges::copy(stale, stale_gme.begin() + ps1::kGmeHeaderSize);

    return {
        {"Power Cut (USA).srm", std::move(power_cut)},
        {"Other Tool (USA).mcd", std::move(other_tool)},
        {"Cross Linked (USA).srm", std::move(cross)},
        {"Console Deleted (USA).mcd", std::move(deleted)},
        {"Stale Header (USA).gme", std::move(stale_gme)},
    };
}

std::vector<SampleFile> format_files() {
    const Bytes quest = quest_card();
    // Every writer here succeeds on a 131072-byte card and a save of a valid
    // chain; value() would throw otherwise.
    const ps1::SingleSave atlas = ps1::save_at(quest, 1).value();
    // The whole card goes into the card formats. The single-save formats get ATLAS000, whose three
    // blocks in slots 1 to 3 make them carry a chain and not just one block.
    return {
        {"quest.gme", ps1::to_gme(quest).value()}, {"quest.raw", quest},
        {"quest.vgs", ps1::to_vgs(quest).value()}, {"quest.psx-card", ps1::make_psx_card(quest)},
        {"quest.vmp", ps1::to_vmp(quest).value()}, {"quest.mcx", ps1::mcx_encrypt(quest).value()},
        {"atlas.mcs", ps1::to_mcs(atlas)},         {"atlas.raw-save", ps1::to_raw_save(atlas)},
        {"atlas.psx", ps1::to_psx_save(atlas)},    {"atlas.psv", ps1::to_psv_save(atlas).value()},
    };
}

std::vector<SampleFile> export_fixtures() {
    Bytes hostile = ps1::blank_card();
    // region, product code and identifier: the stored name runs on through
    // the fields as far as its first NUL.
    const std::size_t fill = 0x21;
    std::size_t slot = 0;
    // The stored names become "../../x", "a/b", "CON" and ".": paths that climb or contain a
    // folder, a device name reserved on Windows, and the current directory. They go into slots 0
    // to 3, with fill bytes 0x21 to 0x24.
    for (const auto& [region, product] : {std::pair<std::string, std::string>{"..", "/../x"},
                                          {"a/", "b"},
                                          {"CO", "N"},
                                          {".", ""}}) {
        ps1::write_save(hostile, make_save(region, product, "", bytes_of("Hostile"), {slot},
                                           static_cast<std::uint8_t>(fill + slot)));
        ++slot;
    }
    // A deleted save beside the live ones, with slot 4 left free between them.
    ps1::write_save(hostile,
                    make_save("BA", "SLUS-00001", "GONE", bytes_of("Gone"), {5}, 0x61, true));

    Bytes clash = ps1::blank_card();
    // Two pairs of names that are distinct on the card but may meet as file names: the first pair
    // differs only in the kind of slash, the second only in letter case.
    ps1::write_save(clash, make_save("BA", "SLUS-00001", "a/b", {}, {0}, 0x31));
    ps1::write_save(clash, make_save("BA", "SLUS-00001", "a\\b", {}, {1}, 0x32));
    ps1::write_save(clash, make_save("BA", "SLUS-00001", "AB", {}, {3}, 0x33));
    ps1::write_save(clash, make_save("BA", "SLUS-00001", "ab", {}, {4}, 0x34));

    Bytes check = ps1::blank_card();
    ps1::write_save(check, make_save("BA", "SLUS-99999", "QUORVIX", {}, {0}, 0));
    const Bytes block = ps1::check_value_save_block();
    // Replaces the whole block that write_save filled, so it has to come after it. The directory
    // frame lies outside the block, and its checksum stays valid.
    std::ranges::copy(block, check.begin() + static_cast<std::ptrdiff_t>(ps1::block_offset(0)));
    return {{"hostile.mcr", std::move(hostile)},
            {"clash.mcr", std::move(clash)},
            {"check.mcr", std::move(check)}};
}

Bytes random_card(std::uint64_t seed) {
    Random random(seed);
    Bytes card = ps1::blank_card();

    // The free slots in random order; each save takes its blocks from the front.
    std::array<std::size_t, ps1::kSlotCount> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A Fisher-Yates shuffle: i + 1 lets a slot stay where it is, which an even choice among all
    // orders needs.
    for (std::size_t i = order.size() - 1; i > 0; --i)
        std::swap(order[i], order[random.below(i + 1)]);

    constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRegions = {{
        {"BA", "SLUS"},
        {"BE", "SLES"},
        {"BI", "SLPS"},
    }};
    std::size_t used = 0;
    // From 0 to 8 saves, so a card may stay blank.
    const std::size_t saves = random.below(9);
    for (std::size_t s = 0; s < saves && used < order.size(); ++s) {
        // Eight saves of three blocks would need 24 slots, so the count is held to what is left:
        // with 14 of 15 used, it is 1. The loop condition keeps it from being 0.
        const std::size_t blocks = std::min(1 + random.below(3), order.size() - used);
        std::vector<std::size_t> slots(order.begin() + static_cast<std::ptrdiff_t>(used),
                                       order.begin() + static_cast<std::ptrdiff_t>(used + blocks));
        used += blocks;
        const auto& [region, prefix] = kRegions[random.below(kRegions.size())];
        // Product numbers run from 90000 to 99999, always five digits, as in "SLUS-97101". About
        // one save in six is deleted.
        ps1::write_save(card,
                        make_save(std::string(region),
                                  fmt::format("{}-{:05}", prefix, 90000 + random.below(10000)),
                                  random_identifier(random), random_title(random), std::move(slots),
                                  static_cast<std::uint8_t>(random.next()), random.below(6) == 0));
    }
    return card;
}

Bytes full_card(std::uint64_t seed) {
    Random random(seed);
    Bytes card = ps1::blank_card();
    // Fifteen saves of one block each, none deleted, with identifiers and titles that fill their
    // fields: the most entries a card can hold.
    for (std::size_t slot = 0; slot < ps1::kSlotCount; ++slot) {
        ps1::write_save(card,
                        make_save("BI", fmt::format("SLPS-{:05}", 90000 + random.below(10000)),
                                  random_identifier(random), full_title(random), {slot},
                                  static_cast<std::uint8_t>(random.next())));
    }
    return card;
}

namespace {

// `count` files, the i-th made by `make(i, random)` from one sequence seeded
// with `seed`.
template <class Make>
std::vector<SampleFile> files_of(std::size_t count, std::uint64_t seed, Make make) {
    Random random(seed);
    std::vector<SampleFile> files;
    files.reserve(count);
    // The files are made in order from the one generator, so asking for more files with the same
    // seed leaves the earlier ones as they were.
    for (std::size_t i = 0; i < count; ++i) files.push_back(make(i, random));
    return files;
}

}  // namespace

std::vector<SampleFile> full_files(std::size_t count, std::uint64_t seed) {
    return files_of(count, seed, [](std::size_t i, Random& random) {
        // One draw per file seeds its card. However many values full_card then uses, the next
        // file's seed does not move.
        return SampleFile{fmt::format("full_{:04}.mcd", i), full_card(random.next())};
    });
}

std::vector<SampleFile> random_files(std::size_t count, std::uint64_t seed) {
    return files_of(count, seed, [](std::size_t i, Random& random) {
        Bytes card = random_card(random.next());
        // About one file in four is wrapped as a .gme. The draw is made for each file, so either
        // outcome uses two values of the shared sequence.
        if (random.below(4) == 0) {
            return SampleFile{fmt::format("random_{:04}.gme", i), ps1::make_gme(card)};
        }
        return SampleFile{fmt::format("random_{:04}.mcd", i), std::move(card)};
    });
}

}  // namespace quorvix::samples
