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

#include "fuzz_input.h"
#include "ps1/card_file.h"
#include "ps1/gme.h"
#include "ps1/save_file.h"
#include "testing/builder.h"
#include "testing/samples.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvix;
using namespace quorvix::ps1;

fs::path g_root;

void write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

SaveSpec save(std::vector<std::size_t> slots, std::string identifier, Bytes title = {}) {
    SaveSpec s;
    s.slots = std::move(slots);
    s.identifier = std::move(identifier);
    s.title = std::move(title);
    return s;
}

// "セーブ" in Shift_JIS, and half-width katakana.
const Bytes kShiftJisTitle = {0x83, 0x5A, 0x81, 0x5B, 0x83, 0x75, 0x20, 0xB1, 0xB2, 0x81, 0x40};
const Bytes kUtf8Title = {0xEF, 0xBB, 0xBF, 'Q', 'u', 'e', 's', 't', ' ', 0xE2, 0x98, 0x85};
const Bytes kUtf16LeTitle = {0xFF, 0xFE, 'H', 0, 'i', 0, 0x00, 0x30, '!', 0};
const Bytes kUtf16BeTitle = {0xFE, 0xFF, 0, 'H', 0, 'i', 0xD8, 0x3D, 0xDE, 0x00};

std::vector<std::pair<std::string, Bytes>> cards() {
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("blank", blank_card());

    Bytes one = blank_card();
    write_save(one, save({0}, "SAVE0001", kShiftJisTitle));
    out.emplace_back("one_block", one);

    Bytes spread = blank_card();
    SaveSpec deleted = save({0}, "GONE0001", kUtf16LeTitle);
    deleted.deleted = true;
    write_save(spread, deleted);
    write_save(spread, save({2, 5, 9}, "THREE001", kUtf8Title));
    out.emplace_back("spread_and_deleted", spread);

    Bytes damaged = blank_card();
    write_save(damaged, save({1, 2}, "DAMAGED1", title_bytes("  Damaged  ")));
    set_frame(damaged, 6, 0x52, 7);   // orphaned middle frame
    set_frame(damaged, 7, 0x53, 0xFF);  // orphaned last frame
    set_frame(damaged, 9, 0x00, 0xFF);  // unrecognised state
    damaged[frame_offset(4) + 100] ^= 0x5A;  // checksum mismatch
    out.emplace_back("orphans_and_damage", damaged);

    Bytes cycle = blank_card();
    write_save(cycle, save({0, 1, 2}, "CYCLE001"));
    set_frame(cycle, 2, 0x52, 1);  // 1 -> 2 -> 1 -> ...
    out.emplace_back("cycle", cycle);

    Bytes full = blank_card();
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        const Bytes* titles[] = {&kShiftJisTitle, &kUtf8Title, &kUtf16LeTitle, &kUtf16BeTitle};
        SaveSpec s = save({i}, "FULL" + std::to_string(1000 + i), *titles[i % 4]);
        s.region = i % 3 == 0 ? "BA" : i % 3 == 1 ? "BE" : "BI";
        write_save(full, s);
    }
    out.emplace_back("full", full);

    Bytes twins = blank_card();
    write_save(twins, save({3}, "TWIN0001", title_bytes("Lower")));
    write_save(twins, save({8, 10}, "TWIN0001", title_bytes("Upper")));
    out.emplace_back("same_name_twice", twins);

    Bytes big = blank_card();
    write_save(big, save({7, 1, 2, 3, 4, 5, 6, 0}, "EIGHT001", title_bytes("Eight blocks")));
    out.emplace_back("eight_blocks", big);
    return out;
}

}  // namespace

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
    write("check_fuzzer", "whole_gme", make_gme(all[3].second));
    write("check_fuzzer", "whole_raw", all[4].second);
    const char* containers[] = {"raw", "gme", "vmp", "mcx"};
    for (const auto& [name, card] : all) {
        for (std::uint8_t c = 0; c < 4; ++c) {
            write("repair_fuzzer", name + "_" + containers[c],
                  concat({{c}, fuzz::compact_card(card)}));
        }
    }
    for (std::uint8_t c = 0; c < 4; ++c) {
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
    for (const auto& damage : links) {
        for (const bool reseal : {false, true}) {
            Bytes card = blank_card();
            write_save(card, save({11, 12, 13, 14}, "FOUR0001"));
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
        write("import_fuzzer", name + "_gets_three",
              concat({{0, 2}, fuzz::compact_card(card), spread}));
    }
    write("import_fuzzer", "replace_same_card", concat({{1 | 2, 2}, spread}));
    write("import_fuzzer", "replace_deleted", concat({{1, 0}, spread, spread}));
    write("import_fuzzer", "exists", concat({{0, 2}, spread, spread}));
    write("import_fuzzer", "eight_into_damaged",
          concat({{0, 7}, fuzz::compact_card(all[3].second), fuzz::compact_card(all[7].second)}));

    const Bytes directory(all[5].second.begin(), all[5].second.begin() + fuzz::kDirectoryBytes);
    write("gme_fuzzer", "dexdrive", concat({{1}, text_bytes(kGmeMagic), directory}));
    write("gme_fuzzer", "dexdrive_no_magic", concat({{1}, Bytes(11, 0), directory}));
    // Mode 7: a DexDrive file cut after two blocks.
    write("gme_fuzzer", "dexdrive_cut", concat({{7}, text_bytes(kGmeMagic), directory}));
    write("gme_fuzzer", "raw", concat({{2}, directory}));
    write("gme_fuzzer", "short", concat({{0}, text_bytes("MC")}));

    // The loader table: one file of every format as it is (shape 0), and
    // each row built by its writer (shape 1 + the row's index), undamaged.
    for (const samples::SampleFile& file : samples::format_files()) {
        write("card_file_fuzzer", file.name, concat({{0}, file.content}));
    }
    const Bytes quest = fuzz::compact_card(samples::quest_card());
    const SingleSave atlas = save_at(samples::quest_card(), 1).value();
    const Bytes atlas_head(atlas.blocks.begin(), atlas.blocks.begin() + fuzz::kBlockHeadBytes);
    const auto rows = card_file_formats();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Bytes shape = {static_cast<std::uint8_t>(i + 1), 0, 3};
        write("card_file_fuzzer", "built_" + std::string(rows[i].name),
              rows[i].single_save ? concat({shape, atlas.frame, atlas_head})
                                  : concat({shape, quest}));
    }

    write("title_fuzzer", "shift_jis",
          title_bytes(std::string(kShiftJisTitle.begin(), kShiftJisTitle.end())));
    write("title_fuzzer", "utf8_bom",
          title_bytes(std::string(kUtf8Title.begin(), kUtf8Title.end())));
    write("title_fuzzer", "utf16le_bom",
          title_bytes(std::string(kUtf16LeTitle.begin(), kUtf16LeTitle.end())));
    write("title_fuzzer", "utf16be_bom",
          title_bytes(std::string(kUtf16BeTitle.begin(), kUtf16BeTitle.end())));
    write("title_fuzzer", "blank", title_bytes("  \t "));
    write("title_fuzzer", "lead_without_trail", text_bytes("Title\x81"));
    Bytes odd_zero = title_bytes("AB");
    odd_zero[3] = 0;
    odd_zero[4] = 'C';
    write("title_fuzzer", "odd_zero", odd_zero);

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
    write("setting_fuzzer", "ideographic_space", text_bytes("\xE3\x80\x80saves\xE3\x80\x80"));

    write("utf8_fuzzer", "ascii", text_bytes("  plain text\t"));
    write("utf8_fuzzer", "mixed", text_bytes("\xE3\x80\x80\xE2\x98\x85 \xF0\x9F\x98\x80\xC2\x85"));
    write("utf8_fuzzer", "overlong", text_bytes("\xC0\xAF\xE0\x80\xAF"));
    write("utf8_fuzzer", "surrogate", text_bytes("\xED\xA0\x80"));
    write("utf8_fuzzer", "truncated", text_bytes("ok\xF0\x9F\x98"));
    return 0;
}
