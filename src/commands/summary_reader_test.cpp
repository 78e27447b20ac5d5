#include "commands/summary_reader.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/card_io.h"
#include "commands/list_json.h"
#include "ps1/card.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "ps1/formats/gme.h"
#include "safe_file.h"
#include "testing/builder.h"
#include "testing/samples.h"
#include "testing/temp_dir.h"

namespace quorvix::commands {
namespace {

namespace fs = std::filesystem;

// What list --json shows of a file: every field of its summary, its load's
// format and warnings and the comments, or the error's report.
std::string listed(const Result<ByteView>& file, const std::string& path) {
    if (!file) return file.error().report();
    Result<ps1::CardView> card = ps1::view_card(*file, path);
    if (!card) return card.error().report();
    Result<ps1::CardSummary> summary = ps1::parse_raw(card->card());
    if (!summary) return summary.error().report();
    std::string out;
    append_card_line(out, path, *card, *summary, slot_comments(*file, card->format));
    return out;
}

// As every other command reads the file: whole.
std::string listed_whole(const std::string& path) {
    Result<os::FileHead> file = read_bounded(os::to_path(path), ps1::kCardReadBound);
    if (!file) return listed(std::unexpected(std::move(file).error()), path);
    return listed(ByteView(file->bytes), path);
}

// Every byte of a card's data blocks past the title frame set, so that a
// part read where none should be shows.
Bytes with_busy_data(Bytes card) {
    for (std::size_t block = 1; block < ps1::kBlockCount; ++block) {
        const std::size_t at = block * ps1::kBlockSize;
        std::fill(card.begin() + static_cast<std::ptrdiff_t>(at + ps1::kFrameSize),
                  card.begin() + static_cast<std::ptrdiff_t>(at + ps1::kBlockSize), 0x5A);
    }
    return card;
}

std::vector<samples::SampleFile> every_kind_of_file() {
    std::vector<samples::SampleFile> files;
    for (auto list : {samples::sample_files(), samples::damaged_files(), samples::format_files(),
                      samples::random_files(12, 7), samples::full_files(2, 3)}) {
        for (samples::SampleFile& file : list) files.push_back(std::move(file));
    }
    const Bytes busy = with_busy_data(samples::full_card(5));
    files.push_back({"busy.mcd", busy});
    files.push_back({"busy.gme", ps1::make_gme(busy)});
    files.push_back({"busy-nomagic.gme", ps1::make_gme(busy, false)});
    files.push_back({"busy.psx-card", ps1::make_psx_card(busy)});
    files.push_back({"short.gme",
                     ps1::resized(ps1::make_gme(busy), ps1::kGmeHeaderSize + 3 * ps1::kBlockSize)});
    files.push_back({"zeros.mcd", Bytes(ps1::kCardSize, 0)});
    Bytes unsigned_card = busy;
    unsigned_card[0] = 'X';
    files.push_back({"unsigned.mcd", unsigned_card});
    files.push_back({"empty.mcd", {}});
    files.push_back({"long.mcd", ps1::resized(busy, ps1::kCardSize + 1)});
    return files;
}

// Every kind of card file lists the same read in part as read whole, one
// reader taking them one after another (so each card's parts are cleared
// before the next), after full cards and before empty ones.
TEST(SummaryReaderTest, ListsEveryFileAsTheWholeFileLists) {
    test::TempDir dir;
    SummaryReader reader;
    std::vector<samples::SampleFile> files = every_kind_of_file();
    // Again in the other order: a card of few saves after one of many.
    const std::size_t count = files.size();
    for (std::size_t i = count; i-- > 0;) files.push_back(files[i]);
    for (const samples::SampleFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = (dir / file.name).string();
        test::write_file(path, file.content);
        EXPECT_EQ(listed(reader.read(path), path), listed_whole(path));
    }
    for (const std::string& path : {(dir / "missing.mcd").string(), dir.path().string()}) {
        SCOPED_TRACE(path);
        const std::string whole = listed_whole(path);
        EXPECT_FALSE(whole.starts_with("{"));
        EXPECT_EQ(listed(reader.read(path), path), whole);
    }
}

// A card in place is read in part: its data blocks are not read, and read
// as zeros; the directory and the title frames are the file's.
TEST(SummaryReaderTest, ReadsACardInPlaceOnlyWhereItsSummaryIs) {
    test::TempDir dir;
    const Bytes busy = with_busy_data(samples::full_card(5));
    const std::string path = (dir / "busy.gme").string();
    test::write_file(path, ps1::make_gme(busy));
    SummaryReader reader;
    Result<ByteView> file = reader.read(path);
    ASSERT_TRUE(file) << file.error().report();
    ASSERT_EQ(file->size(), ps1::kGmeFileSize);
    const ByteView card = file->subspan(ps1::kGmeHeaderSize);
    EXPECT_TRUE(
        std::ranges::equal(card.first(ps1::kBlockSize), ByteView(busy).first(ps1::kBlockSize)));
    for (std::size_t block = 1; block < ps1::kBlockCount; ++block) {
        SCOPED_TRACE(block);
        const std::size_t at = block * ps1::kBlockSize;
        EXPECT_TRUE(std::ranges::equal(card.subspan(at, ps1::kFrameSize),
                                       ByteView(busy).subspan(at, ps1::kFrameSize)));
        EXPECT_EQ(card[at + ps1::kFrameSize], 0);
        EXPECT_EQ(card[at + ps1::kBlockSize - 1], 0);
    }
}

#ifndef _WIN32
// A card the system does not hold in memory is read in one piece from the
// disk: whole, its data blocks too, and listed the same.
TEST(SummaryReaderTest, ACardOnlyOnTheDiskIsReadWhole) {
    test::TempDir dir;
    const Bytes busy = with_busy_data(samples::full_card(5));
    const std::string path = (dir / "busy.mcd").string();
    test::write_file(path, busy);
    {
        auto opened = os::open_file(path);
        ASSERT_TRUE(opened.has_value());
        const int fd = opened->file.fd();
        ASSERT_EQ(::fdatasync(fd), 0);
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        // Asked without reading, which would bring the pages back.
        void* mapped = ::mmap(nullptr, busy.size(), PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        unsigned char first_page = 0;
        ASSERT_EQ(::mincore(mapped, 1, &first_page), 0);
        ::munmap(mapped, busy.size());
        if ((first_page & 1) != 0) GTEST_SKIP() << "this file system keeps the file in memory";
    }
    SummaryReader reader;
    Result<ByteView> file = reader.read(path);
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_TRUE(std::ranges::equal(*file, busy));
}
#endif

// What one card filled is zero again when the next is read in part: a blank
// card after a full DexDrive file, whose header and directory reach further.
TEST(SummaryReaderTest, ACardReadAfterAnotherHoldsNothingOfIt) {
    test::TempDir dir;
    const std::string full = (dir / "busy.gme").string();
    const std::string blank = (dir / "blank.mcd").string();
    test::write_file(full, ps1::make_gme(with_busy_data(samples::full_card(5))));
    test::write_file(blank, ps1::formatted_card());
    SummaryReader reader;
    ASSERT_TRUE(reader.read(full));
    Result<ByteView> file = reader.read(blank);
    ASSERT_TRUE(file) << file.error().report();
    ASSERT_EQ(file->size(), ps1::kCardSize);
    EXPECT_TRUE(std::ranges::equal(file->first(ps1::kBlockSize),
                                   ByteView(ps1::formatted_card()).first(ps1::kBlockSize)));
    EXPECT_TRUE(std::ranges::all_of(file->subspan(ps1::kBlockSize),
                                    [](std::uint8_t byte) { return byte == 0; }));
}

}  // namespace
}  // namespace quorvix::commands
