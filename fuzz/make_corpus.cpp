// Writes the seed corpora of the fuzz targets: fuzz/corpus/<target>/<case>.
// Every card comes from testing/builder.h; none is a real save.
//
//   quorvix-fuzz-corpus fuzz/corpus

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "devices/device.h"
#include "fuzz_input.h"
#include "ps1/card_file.h"
#include "ps1/formats/gme.h"
#include "ps1/save_file.h"
#include "testing/builder.h"
#include "testing/samples.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvix;
using namespace quorvix::ps1;

// The root is set once in main, before the first call of write, which places every target's
// directory under it. The program builds its cards in memory with cards, shrinks most of them
// through fuzz::compact_card, joins them with concat to the control bytes a target reads first,
// and hands each result to write. The control bytes and their order are therefore a contract with
// the fuzz target named in the same call: when a target's input layout changes, its seeds here
// must change too.
fs::path g_root;

// Creates the target's directory on demand and truncates an existing file, so a second run
// replaces entries of the same name. Two entries sharing target and name leave just the later one,
// and entries from earlier runs under other names stay on disk.
void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open stays in the failed state, so this test catches that case as
    // well. The process ends with status 1 at the first such file, leaving the entries already
    // written in place.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

// Adds no terminator. A string literal becomes a std::string up to its first zero byte, so data
// holding zeros has to be passed as Bytes, as with {0x47, 0x00} below.
Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A sample's file name as a corpus entry's: "Power Cut (USA).srm" gives
// "power_cut_usa.srm".
std::string file_stem(const std::string& name) {
    // Characters other than ASCII letters, digits, dots and spaces are dropped, so two names that
    // differ just in those characters give the same entry and the later one wins.
    std::string out;
    for (char c : name) {
        // Folding has to come before the filter, which keeps lower-case letters and would
        // otherwise drop the capitals.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') out += c;
        if (c == ' ') out += '_';
    }
    return out;
}

// Joins the parts in the order given. An inner list such as {0, 1} is one part of two bytes, and
// {0} is a single zero byte, not an empty part.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The slots keep the order given, which is the order of the save's chain: {7, 1, 2} starts at slot
// 7. Fields without a parameter here, such as deleted, region and product_code, are changed by the
// caller before write_save.
SaveSpec save(std::vector<std::size_t> slots, std::string identifier, Bytes title = {}) {
    SaveSpec s;
    s.slots = std::move(slots);
    s.identifier = std::move(identifier);
    s.title = std::move(title);
    return s;
}

// "セーブ" in Shift_JIS, and half-width katakana.
const Bytes kShiftJisTitle = {0x83, 0x5A, 0x81, 0x5B, 0x83, 0x75, 0x20, 0xB1, 0xB2, 0x81, 0x40};
// The UTF-8 byte order mark, "Quest " and the three-byte character U+2605.
const Bytes kUtf8Title = {0xEF, 0xBB, 0xBF, 'Q', 'u', 'e', 's', 't', ' ', 0xE2, 0x98, 0x85};
// The byte order mark FF FE puts the low byte first, so 0x00, 0x30 is the ideographic space U+3000
// and not a terminator followed by a digit.
const Bytes kUtf16LeTitle = {0xFF, 0xFE, 'H', 0, 'i', 0, 0x00, 0x30, '!', 0};
// The mark FE FF puts the high byte first. D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600, a character that needs two 16-bit units.
const Bytes kUtf16BeTitle = {0xFE, 0xFF, 0, 'H', 0, 'i', 0xD8, 0x3D, 0xDE, 0x00};

// The order is part of the contract, since main picks cards by position: 1 one_block, 2
// spread_and_deleted, 3 orphans_and_damage, 4 cycle, 5 full, 7 eight_blocks. Append new cards at
// the end, or update those indices. The names become file names and must differ from each other.
std::vector<std::pair<std::string, Bytes>> cards() {
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("blank", blank_card());

    Bytes one = blank_card();
    write_save(one, save({0}, "SAVE0001", kShiftJisTitle));
    out.emplace_back("one_block", one);

    // The live save sits on slots 2, 5 and 9, so its links cannot be followed by just stepping to
    // the next slot. The deleted save in slot 0 gives the import and undelete seeds a name whose
    // save is not live.
    Bytes spread = blank_card();
    SaveSpec deleted = save({0}, "GONE0001", kUtf16LeTitle);
    deleted.deleted = true;
    write_save(spread, deleted);
    write_save(spread, save({2, 5, 9}, "THREE001", kUtf8Title));
    out.emplace_back("spread_and_deleted", spread);

    // The save on slots 1 and 2 stays whole, so a reader has to report the damage around it and
    // still find one good save.
    Bytes damaged = blank_card();
    write_save(damaged, save({1, 2}, "DAMAGED1", title_bytes("  Damaged  ")));
    // State 0x52 is a middle frame and 0x53 a last one. Slot 6 links to slot 7, but no first frame
    // leads to slot 6, so no save's chain reaches the pair.
    set_frame(damaged, 6, 0x52, 7);   // orphaned middle frame
    set_frame(damaged, 7, 0x53, 0xFF);  // orphaned last frame
    set_frame(damaged, 9, 0x00, 0xFF);  // unrecognised state
    // XOR with a nonzero value changes the byte whatever it held before, and the frame's checksum
    // is deliberately not recomputed afterwards.
    damaged[frame_offset(4) + 100] ^= 0x5A;  // checksum mismatch
    out.emplace_back("orphans_and_damage", damaged);

    Bytes cycle = blank_card();
    write_save(cycle, save({0, 1, 2}, "CYCLE001"));
    // This has to follow write_save, which lays slot 2 down as the end of the chain. Turned into a
    // middle frame that links back to slot 1, it leaves the chain without an end, so a reader that
    // does not remember visited slots would never stop.
    set_frame(cycle, 2, 0x52, 1);  // 1 -> 2 -> 1 -> ...
    out.emplace_back("cycle", cycle);

    Bytes full = blank_card();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const Bytes* titles[] = {&kShiftJisTitle, &kUtf8Title, &kUtf16LeTitle, &kUtf16BeTitle};
        // Starting from 1000 keeps every identifier eight characters long, FULL1000 to FULL1014.
        // Titles repeat every four slots and regions every three, so the first twelve slots cover
        // each pairing of the two once.
        SaveSpec s = save({i}, "FULL" + std::to_string(1000 + i), *titles[i % 4]);
        s.region = i % 3 == 0 ? "BA" : i % 3 == 1 ? "BE" : "BI";
        write_save(full, s);
    }
    out.emplace_back("full", full);

    // Two live saves share one name, at slots 3 and 8. The import fuzzer's own model,
    // lowest_named, settles on slot 3.
    Bytes twins = blank_card();
    write_save(twins, save({3}, "TWIN0001", title_bytes("Lower")));
    write_save(twins, save({8, 10}, "TWIN0001", title_bytes("Upper")));
    out.emplace_back("same_name_twice", twins);

    // The chain starts at slot 7, the highest it uses, and ends at slot 0. Code that takes the
    // lowest slot of a save for its first block gets this card wrong.
    Bytes big = blank_card();
    write_save(big, save({7, 1, 2, 3, 4, 5, 6, 0}, "EIGHT001", title_bytes("Eight blocks")));
    out.emplace_back("eight_blocks", big);
    return out;
}

// Undelete: each card with a slot number and a frame's name as the target,
// and cards whose deleted saves can or cannot come back.
void undelete_corpus(const std::vector<std::pair<std::string, Bytes>>& all) {
    // The slot number in the second byte counts from 1, while the frame that supplies a name
    // counts from 0: {0, 1} and {1, 0} both point at the first frame.
    for (const auto& [name, card] : all) {
        const Bytes compact = fuzz::compact_card(card);
        write("undelete_fuzzer", name + "_slot", concat({{0, 1}, compact}));
        write("undelete_fuzzer", name + "_name", concat({{1, 0}, compact}));
    }
    // Wraps save to give a spec already marked deleted. The specs still have to go through
    // write_save.
    auto deleted = [](std::vector<std::size_t> slots, std::string identifier) {
        SaveSpec s = save(std::move(slots), std::move(identifier));
        s.deleted = true;
        return s;
    };
    // The save starts at index 3, hence slot number 4 in the control bytes.
    Bytes three = blank_card();
    write_save(three, deleted({3, 6, 7}, "UNDEL003"));
    write("undelete_fuzzer", "three_blocks", concat({{0, 4}, fuzz::compact_card(three)}));
    // Index 14 is the last slot of the card, so number 15 tests the upper end of the range.
    Bytes last = blank_card();
    write_save(last, deleted({14}, "UNDEL015"));
    write("undelete_fuzzer", "slot_15", concat({{0, 15}, fuzz::compact_card(last)}));
    Bytes reused = blank_card();
    write_save(reused, deleted({2, 4}, "REUSED01"));
    // Written second on purpose: the live save takes slot 4 over from the deleted chain 2, 4. In
    // the opposite order the deleted save would overwrite the live one and there would be no
    // conflict to find.
    write_save(reused, save({4}, "ACTIVE01"));
    write("undelete_fuzzer", "block_reused", concat({{0, 3}, fuzz::compact_card(reused)}));
    Bytes twins = blank_card();
    // Frame 5 supplies the name, and a live save in slot 14 already bears it.
    write_save(twins, deleted({5}, "TWIN0002"));
    write_save(twins, save({14}, "TWIN0002"));
    write("undelete_fuzzer", "name_taken", concat({{1, 5}, fuzz::compact_card(twins)}));
    write("undelete_fuzzer", "quest_by_name",
          concat({{1, 0}, fuzz::compact_card(samples::quest_card())}));
}

// Rename: each card's first save renamed by slot, and a region swap by
// name; pack: each card with a few items to pack and the default template.
void rename_and_pack_corpus(const std::vector<std::pair<std::string, Bytes>>& all) {
    for (const auto& [name, card] : all) {
        const Bytes compact = fuzz::compact_card(card);
        // The new name follows the card and one more control byte. It has 20 characters: region
        // BE, product code SLES-00001 and identifier SAVE0001.
        write("rename_fuzzer", name + "_slot",
              concat({{0, 1}, compact, {0}, text_bytes("BESLES-00001SAVE0001")}));
        write("rename_fuzzer", name + "_region", concat({{1, 0}, compact, {1 | 4}}));
        // Here the compact card comes first and the control bytes after it, unlike most other
        // targets, and the template text runs to the end of the input.
        write("pack_fuzzer", name,
              concat({compact, {4, 10, 0, 10, 1, 5, 2, 1, 0}, text_bytes("{code}_1.mcd")}));
    }
    Bytes games = blank_card();
    SaveSpec odd = save({0}, "ODD");
    // A code without the usual hyphen, and below it one that does not look like a serial at all.
    // The third save keeps the builder's default code for comparison.
    odd.product_code = "SLESP02080";
    write_save(games, odd);
    SaveSpec other = save({1, 2}, "OTHER");
    other.product_code = "MYTOOL";
    write_save(games, other);
    write_save(games, save({3}, "SAVE0002"));
    write("pack_fuzzer", "games",
          concat({fuzz::compact_card(games), {0}, text_bytes("{title} ({region}).gme")}));
}

// Facts and icons: cards with their own first blocks' icon frames, and the
// check-value save's icon with one, two and three pictures.
void facts_corpus(const std::vector<std::pair<std::string, Bytes>>& all) {
    constexpr std::size_t kIconBytes = 4 * kFrameSize;
    for (const auto& [name, card] : all) {
        // The icon bytes come from slot 0 whatever the card holds there, so cards whose saves lie
        // elsewhere contribute that block as it stands.
        const Bytes head(card.begin() + static_cast<std::ptrdiff_t>(block_offset(0)),
                         card.begin() + static_cast<std::ptrdiff_t>(block_offset(0) + kIconBytes));
        write("facts_fuzzer", name, concat({{0}, head, fuzz::compact_card(card)}));
    }
    Bytes card = blank_card();
    write_save(card, save({2}, "ICON0001", title_bytes("Icon")));
    const Bytes block = check_value_save_block();
    Bytes icon(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(kIconBytes));
    // The passes share one buffer, so each builds on the one before. After the third, bytes 128 to
    // 255 hold i, 256 to 383 hold i * 2 and 384 to 511 hold i * 3, each modulo 256, which makes
    // the three pictures differ.
    for (std::uint8_t pictures = 1; pictures <= 3; ++pictures) {
        // The display byte becomes 0x11, 0x12 or 0x13, its low digit being the number of pictures.
        icon[2] = static_cast<std::uint8_t>(0x10 + pictures);
        // Starts at the frame of the newest picture: 128, 256, then 384. Frame 0, with the header,
        // is left alone.
        for (std::size_t i = kFrameSize * pictures; i < kIconBytes; ++i)
            icon[i] = static_cast<std::uint8_t>(i * pictures);
        write("facts_fuzzer", "icon_" + std::to_string(pictures),
              concat({{2}, icon, fuzz::compact_card(card)}));
    }
    // Everything but the two letters stays as the last pass left it, so the case of the signature
    // is the one difference from icon_3.
    icon[0] = 's';
    icon[1] = 'c';
    write("facts_fuzzer", "icon_lower_case", concat({{2}, icon, fuzz::compact_card(card)}));
}

// The encoders: an icon-sized still, an animation of three, a full palette
// with several transparent entries, one pixel, and indices off the palette.
void image_corpus() {
    // Builds the layout the image fuzzer reads. Sizes are stored less one, so a palette of 256
    // goes in as 255; colours is a std::size_t because 256 does not fit a byte. The caller must
    // make pixels equal width * height * the number of pictures, before scaling.
    auto picture_input = [](std::uint8_t width, std::uint8_t height, std::uint8_t counts,
                            std::size_t colours, std::uint8_t delay, std::size_t pixels) {
        Bytes out = {static_cast<std::uint8_t>(width - 1), static_cast<std::uint8_t>(height - 1),
                     counts, static_cast<std::uint8_t>(colours - 1), delay};
        for (std::size_t i = 0; i < colours; ++i) {
            // Sixteen colours give transparent entries 0 and 7; 256 give 0, 7, 57, 107, 157 and
            // 207. Several are needed because a GIF image can name just one transparent index, so
            // the encoder has to map the others onto it.
            const bool transparent = i == 0 || i % 50 == 7;
            out.insert(
                out.end(),
                {static_cast<std::uint8_t>(transparent ? 1 : 0), static_cast<std::uint8_t>(i * 8),
                 static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
        }
        // The i / 16 term shifts each run of 16 pixels by one. Without it the rows of a 16-wide
        // picture in 16 colours would all be alike, since 16 * 7 = 112 is a multiple of 16.
        for (std::size_t i = 0; i < pixels; ++i)
            out.push_back(static_cast<std::uint8_t>(i * 7 + i / 16));
        return out;
    };
    write("image_fuzzer", "icon_still", picture_input(16, 16, 0, 16, 0, 256));
    // In the counts byte, 2 means three pictures and 4 means scale 2, so each 16 by 16 picture is
    // enlarged to 32 by 32.
    write("image_fuzzer", "icon_three_scaled", picture_input(16, 16, 2 | 4, 16, 22, 3 * 256));
    // Counts of 1 gives two unscaled pictures, each 20 * 13 = 260 pixels.
    write("image_fuzzer", "full_palette", picture_input(20, 13, 1, 256, 32, 2 * 260));
    // The one palette entry is index 0, which is transparent, so the picture has no visible
    // colour.
    write("image_fuzzer", "one_pixel", picture_input(1, 1, 0, 1, 0, 1));
    // Bit 7 keeps the indices unfolded. The second pixel is 7 in a palette of three, so both
    // encoders must refuse the picture.
    write("image_fuzzer", "off_the_palette", picture_input(4, 4, 0x80, 3, 0, 16));
}

// The card readers: sessions of each device as the real ones answer, with a
// stray byte, a bad checksum and an answer out of step among them.
void device_corpus() {
    using devices::frame_checksum;
    const Bytes card = samples::quest_card();
    auto frame = [&](std::uint16_t f) {
        return Bytes(card.begin() + f * 128, card.begin() + (f + 1) * 128);
    };
    // One answer from the device, led by its length in a single byte, so a chunk holds at most 255
    // bytes. The longest here is the DexDrive answer with a byte too many: 4 + 128 + 1 + 1 = 134.
    auto chunk = [](const Bytes& bytes) {
        Bytes out = {static_cast<std::uint8_t>(bytes.size())};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return out;
    };
    // 130 bytes: the frame, its checksum at offset 128 and a closing 0x47. The checksum also takes
    // the frame number, so an answer for one frame does not pass for another with the same data.
    auto mcd_answer = [&](std::uint16_t f) {
        return concat({frame(f), {frame_checksum(f, frame(f)), 0x47}});
    };
    // 133 bytes: a four-byte header, the frame and the checksum, with no status byte after it.
    auto dex_answer = [&](std::uint16_t f) {
        return concat({text_bytes("IAI\x41"), frame(f), {frame_checksum(f, frame(f))}});
    };
    // A chunk of length zero: the device says nothing at that point.
    const Bytes silence = {0};
    // Operations: read 0, write 1, clear the line, read 1, read 2.
    const Bytes ops = {5, 0, 0, 0, 1, 0, 1, 2, 0, 0, 0, 0, 1, 0, 0, 2};
    // The spare byte comes after a complete answer, so it is still on the line when the next
    // command goes out.
    Bytes stray = mcd_answer(0);
    stray.push_back(0x06);
    Bytes bad = mcd_answer(2);
    // Offset 128 is the checksum, so the data and the closing 0x47 remain right and the checksum
    // alone gives the answer away.
    bad[128] ^= 0xFF;
    // The chunks follow the conversation: two answers to open the device, then one each for read
    // 0, write 1, read 1 and read 2. Clearing the line takes no chunk.
    write("device_fuzzer", "memcarduino",
          concat({{1},
                  ops,
                  chunk(text_bytes("MCDINO")),
                  chunk({0x02}),
                  chunk(stray),
                  chunk({0x47}),
                  chunk(mcd_answer(1)),
                  chunk(bad)}));
    // The write is answered with 0x4E, a refusal, where the session above has 0x47. The reads
    // after it still succeed.
    write("device_fuzzer", "ps1cardlink_port_2",
          concat({{2 | 8},
                  ops,
                  chunk(text_bytes("PS1CLNK")),
                  chunk({0x11}),
                  chunk(mcd_answer(0)),
                  chunk({0x4E}),
                  chunk(mcd_answer(1)),
                  chunk(mcd_answer(2))}));
    // The first attempt meets silence before the device names itself. The session holds no frames
    // for the last two reads, so those run into the end of the answers.
    write("device_fuzzer", "old_memcarduino",
          concat({{0},
                  ops,
                  silence,
                  chunk(text_bytes("MCDINO")),
                  chunk({0x02}),
                  chunk(mcd_answer(0)),
                  chunk({0x47, 0x00})}));
    // Already split into chunks, so it is joined into a session as it is; passing it through chunk
    // again would turn it into one long answer.
    const Bytes dex_open =
        concat({chunk(text_bytes("IAI\x40PSX\x01\x16")), silence, chunk(text_bytes("IAI\x23"))});
    Bytes out_of_step = dex_answer(1);
    // A zero byte in front moves the header and the frame one place along, so the reader has to
    // find the start of the answer again.
    out_of_step.insert(out_of_step.begin(), 0x00);
    write("device_fuzzer", "dexdrive",
          concat({{3},
                  ops,
                  dex_open,
                  chunk(dex_answer(0)),
                  chunk(text_bytes("IAI\x28")),
                  chunk(out_of_step),
                  chunk(dex_answer(2))}));
    write("device_fuzzer", "dexdrive_found_last",
          concat({{0},
                  ops,
                  silence,
                  silence,
                  dex_open,
                  chunk(dex_answer(0)),
                  chunk(text_bytes("IAI\x29")),
                  chunk(dex_answer(1)),
                  chunk(text_bytes("IAI\x22"))}));
    // The whole card: the first frames come, then the device falls silent.
    write("device_fuzzer", "whole_card",
          concat({{1},
                  {1, 3, 0, 0},
                  chunk(text_bytes("MCDINO")),
                  chunk({0x02}),
                  chunk(mcd_answer(0)),
                  chunk(bad),
                  chunk(mcd_answer(2))}));
    // Two frames written, the second refused and then written.
    write("device_fuzzer", "write_two",
          concat({{1},
                  {1, 4, 0, 7},
                  chunk(text_bytes("MCDINO")),
                  chunk({0x02}),
                  chunk({0x47}),
                  chunk({0x4E}),
                  chunk({0x47})}));
}

}  // namespace

// Returns 2 on wrong usage, before anything is written. A file that cannot be written ends the
// program with status 1 from inside write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    const auto all = cards();

    for (const auto& [name, card] : all) write("card_fuzzer", name, fuzz::compact_card(card));

    // check: each card as it is (its first byte even keeps the signature) and
    // a few whole files; repair: each card in each container it writes, with
    // and without damage to the container's own data.
    for (const auto& [name, card] : all) write("check_fuzzer", name, fuzz::compact_card(card));
    // Whole files skip compact_card, since here the container's own bytes are what the target
    // should see.
    write("check_fuzzer", "whole_gme", make_gme(all[3].second));
    write("check_fuzzer", "whole_raw", all[4].second);
    // Whole files shaped as the other tools write them: one of every format
    // (VMP and MCX signed and encrypted, PSV signed, the DexDrive file with
    // its header), and the damaged cards of the samples.
    for (const samples::SampleFile& file : samples::format_files())
        write("check_fuzzer", "whole_" + file.name, file.content);
    for (const samples::SampleFile& file : samples::damaged_files()) {
        // A raw card in compact form, which the fuzzer mutates faster.
        const bool raw = file.content.size() == kCardSize;
        write("check_fuzzer", "damaged_" + file_stem(file.name),
              raw ? fuzz::compact_card(file.content) : file.content);
    }
    const char* containers[] = {"raw", "gme", "vmp", "mcx"};
    for (const auto& [name, card] : all) {
        // The counter is a std::uint8_t so that {c} is a list of one byte without a narrowing
        // conversion. Its values match the order of the names in containers.
        for (std::uint8_t c = 0; c < 4; ++c) {
            write("repair_fuzzer", name + "_" + containers[c],
                  concat({{c}, fuzz::compact_card(card)}));
        }
    }
    for (std::uint8_t c = 0; c < 4; ++c) {
        // Bit 2 is added to the container number in bits 0 and 1, so the first byte runs from 4 to
        // 7.
        write("repair_fuzzer", std::string("damaged_") + containers[c],
              concat({{static_cast<std::uint8_t>(4 | c)}, fuzz::compact_card(all[3].second)}));
    }
    write("repair_fuzzer", "unsigned_raw", concat({{8}, fuzz::compact_card(all[3].second)}));
    // A four-block save with one damaged link: its frame's checksum the old
    // one (repair restores the link) or made to agree (repair leaves it).
    const struct {
        const char* name;
        std::size_t slot;
        std::uint8_t link;
    } links[] = {{"middle_link", 12, 0x0A}, {"first_link_off_card", 11, 0x20}};
    // In the first case slot 12 points to slot 10 instead of 13; in the second, slot 11 points to
    // 0x20 = 32, past the last slot. With and without a new checksum that makes four entries.
    for (const auto& damage : links) {
        for (const bool reseal : {false, true}) {
            Bytes card = blank_card();
            write_save(card, save({11, 12, 13, 14}, "FOUR0001"));
            // Changed after write_save, so the stored checksum still belongs to the right link
            // until fix_checksum replaces it.
            card[frame_offset(damage.slot) + kLinkOffset] = damage.link;
            if (reseal) fix_checksum(card, damage.slot);
            write("repair_fuzzer", std::string(damage.name) + (reseal ? "_resealed" : "_vouched"),
                  concat({{0}, fuzz::compact_card(card)}));
        }
    }

    for (const auto& [name, card] : all) {
        const Bytes compact = fuzz::compact_card(card);
        write("delete_fuzzer", name + "_slot", concat({{0, 1}, compact}));
        write("delete_fuzzer", name + "_name", concat({{1, 0}, compact}));
    }
    write("delete_fuzzer", "plus_slot",
          concat({{0, 0x40 | 0x20 | 0x80 | 1}, fuzz::compact_card(all[1].second)}));

    // Import: each card as the target of the spread card's saves, and a few
    // pairings that exercise replacement and the same card on both sides.
    const Bytes spread = fuzz::compact_card(all[2].second);
    for (const auto& [name, card] : all) {
        // Flags 0 forbid overwriting, and name byte 2 takes the name from source frame 2, the
        // start of THREE001.
        write("import_fuzzer", name + "_gets_three",
              concat({{0, 2}, fuzz::compact_card(card), spread}));
    }
    // Flag bit 1 makes the target its own source, so just one card follows the control bytes.
    write("import_fuzzer", "replace_same_card", concat({{1 | 2, 2}, spread}));
    // Name byte 0 picks GONE0001, the deleted save, and bit 0 allows overwriting.
    write("import_fuzzer", "replace_deleted", concat({{1, 0}, spread, spread}));
    // The same save on both cards without the overwrite flag, so the import has to refuse it.
    write("import_fuzzer", "exists", concat({{0, 2}, spread, spread}));
    // Name byte 7 picks EIGHT001, which starts at slot 7. The target's orphaned frames 6 and 7
    // count as usable and are among its eight lowest usable slots, so the new chain has to run
    // over them.
    write("import_fuzzer", "eight_into_damaged",
          concat({{0, 7}, fuzz::compact_card(all[3].second), fuzz::compact_card(all[7].second)}));

    const Bytes directory(all[5].second.begin(), all[5].second.begin() + fuzz::kDirectoryBytes);
    write("gme_fuzzer", "dexdrive", concat({{1}, text_bytes(kGmeMagic), directory}));
    write("gme_fuzzer", "dexdrive_no_magic", concat({{1}, Bytes(11, 0), directory}));
    // Mode 7: a DexDrive file cut after two blocks.
    write("gme_fuzzer", "dexdrive_cut", concat({{7}, text_bytes(kGmeMagic), directory}));
    write("gme_fuzzer", "raw", concat({{2}, directory}));
    write("gme_fuzzer", "short", concat({{0}, text_bytes("MC")}));
    // Whole DexDrive files as the tools write them: the quest card's, and one
    // whose header copies of the directory are stale.
    for (const samples::SampleFile& file : samples::format_files()) {
        // The samples cover every format; this target takes just the DexDrive files, told apart by
        // extension.
        if (file.name.ends_with(".gme"))
            write("gme_fuzzer", "whole_" + file_stem(file.name), concat({{0}, file.content}));
    }
    for (const samples::SampleFile& file : samples::damaged_files()) {
        if (file.name.ends_with(".gme"))
            write("gme_fuzzer", "whole_" + file_stem(file.name), concat({{0}, file.content}));
    }

    // The loader table: one file of every format as it is (shape 0), and
    // each row built by its writer (shape 1 + the row's index), undamaged.
    for (const samples::SampleFile& file : samples::format_files()) {
        write("card_file_fuzzer", file.name, concat({{0}, file.content}));
    }
    const Bytes quest = fuzz::compact_card(samples::quest_card());
    const SingleSave atlas = save_at(samples::quest_card(), 1).value();
    // A single save goes in as its directory frame and the head of its blocks alone, which keeps
    // the seed small. The blocks must hold at least fuzz::kBlockHeadBytes.
    const Bytes atlas_head(atlas.blocks.begin(), atlas.blocks.begin() + fuzz::kBlockHeadBytes);
    const auto rows = card_file_formats();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row's index is raised by one because shape 0 already means a file taken as it is.
        const Bytes shape = {static_cast<std::uint8_t>(i + 1), 0, 3};
        // A row for single saves gets the frame and block head, any other row a whole compact
        // card. A format added to the table gets its entry without a change here, but rows moved
        // within it change the shape numbers.
        write("card_file_fuzzer", "built_" + std::string(rows[i]->name),
              rows[i]->single_save ? concat({shape, atlas.frame, atlas_head})
                                   : concat({shape, quest}));
    }

    write("title_fuzzer", "shift_jis",
          title_bytes(std::string(kShiftJisTitle.begin(), kShiftJisTitle.end())));
    write("title_fuzzer", "utf8_bom",
          title_bytes(std::string(kUtf8Title.begin(), kUtf8Title.end())));
    // Built from an iterator pair because UTF-16 text holds zero bytes; a C string would end after
    // the first "H".
    write("title_fuzzer", "utf16le_bom",
          title_bytes(std::string(kUtf16LeTitle.begin(), kUtf16LeTitle.end())));
    write("title_fuzzer", "utf16be_bom",
          title_bytes(std::string(kUtf16BeTitle.begin(), kUtf16BeTitle.end())));
    write("title_fuzzer", "blank", title_bytes("  \t "));
    // Goes through text_bytes so that the input really ends at 0x81, a Shift_JIS lead byte with no
    // trail byte after it.
    write("title_fuzzer", "lead_without_trail", text_bytes("Title\x81"));
    // The zero goes to the odd offset 3 with a letter right behind it at offset 4, which tests
    // where a reader thinks the title ends. title_bytes must return at least five bytes for this.
    Bytes odd_zero = title_bytes("AB");
    odd_zero[3] = 0;
    odd_zero[4] = 'C';
    write("title_fuzzer", "odd_zero", odd_zero);

    // Variations on a title, a region in brackets and a number after an underscore: missing parts,
    // two suffixes, zero, leading zeros and a number too large for 32 bits.
    const char* stems[] = {"Sample Quest (USA)",
                           "Sample Quest (USA)_2",
                           "Sample Quest (USA) (Disc 1)",
                           "Sample_2 (USA)",
                           "sample",
                           "Sample (USA)_2_3",
                           "Sample (USA)_0",
                           "Sample (USA)_007",
                           "Sample (USA)_99999999999",
                           "Sample ( )",
                           "Sample(USA)",
                           " (USA)"};
    int i = 0;
    // Entries are numbered by position, stem0 to stem11, so a stem inserted in the middle renames
    // those after it.
    for (const char* stem : stems)
        write("card_name_fuzzer", "stem" + std::to_string(i++), text_bytes(stem));

    write("selection_fuzzer", "second", concat({{3}, text_bytes("2\n")}));
    write("selection_fuzzer", "plus_spaced", concat({{3}, text_bytes("  +2 \r\n")}));
    write("selection_fuzzer", "zero", concat({{3}, text_bytes("0\n")}));
    write("selection_fuzzer", "word", concat({{3}, text_bytes("two\n")}));
    write("selection_fuzzer", "too_big", concat({{3}, text_bytes("9\n")}));
    write("selection_fuzzer", "new", concat({{3}, text_bytes(" new \n")}));

    write("setting_fuzzer", "spaced_crlf", text_bytes("  /home/me/saves  \r\nignored\n"));
    write("setting_fuzzer", "blank_first", text_bytes("\n/second/line\n"));
    write("setting_fuzzer", "bom", text_bytes("\xEF\xBB\xBF/bom\n"));
    write("setting_fuzzer", "windows", text_bytes("D:\\Emulators\\DuckStation\\memcards\n"));
    // The ideographic space U+3000 is three bytes in UTF-8, so trimming that knows just ASCII
    // blanks leaves it in place.
    write("setting_fuzzer", "ideographic_space", text_bytes("\xE3\x80\x80saves\xE3\x80\x80"));

    write("utf8_fuzzer", "ascii", text_bytes("  plain text\t"));
    // One character each of three, three, one, four and two bytes: U+3000, U+2605, a space,
    // U+1F600 and the control character U+0085.
    write("utf8_fuzzer", "mixed", text_bytes("\xE3\x80\x80\xE2\x98\x85 \xF0\x9F\x98\x80\xC2\x85"));
    // Both sequences spell "/" (U+002F) in more bytes than it needs, which UTF-8 forbids.
    write("utf8_fuzzer", "overlong", text_bytes("\xC0\xAF\xE0\x80\xAF"));
    // Decodes to U+D800, half of a surrogate pair, which is not valid in UTF-8.
    write("utf8_fuzzer", "surrogate", text_bytes("\xED\xA0\x80"));
    // F0 announces four bytes and the text ends after three.
    write("utf8_fuzzer", "truncated", text_bytes("ok\xF0\x9F\x98"));

    undelete_corpus(all);
    rename_and_pack_corpus(all);
    facts_corpus(all);
    image_corpus();
    device_corpus();
    return 0;
}
