#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "os.h"
#include "testing/temp_dir.h"

namespace quorvix::os {
namespace {

constexpr std::size_t kLimit = 1000;

Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
}

TEST(PosixPaths, DirectoryOfIsTheTextBeforeTheLastName) {
    struct Case {
        const char* path;
        const char* dir;
    };
    static const Case kCases[] = {
        {"card.srm", "."},        {"", "."},
        {"./card.srm", "."},      {"dir/card.srm", "dir"},
        {"dir//card.srm", "dir"}, {"a/b/c.srm", "a/b"},
        {"dir/sub/", "dir"},  // "dir/sub/" names "sub"
        {"dir/sub//", "dir"},     {"/card.srm", "/"},
        {"//card.srm", "/"},      {"/", "/"},
        {"dir\\card.srm", "."},  // a backslash is a name's byte here
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(directory_of(c.path).native(), c.dir);
    }
}

class ReadHead : public ::testing::Test {
  protected:
    [[nodiscard]] fs::path file_of(const Bytes& content, const char* name = "f") const {
        const fs::path path = dir_ / name;
        test::write_file(path, content);
        return path;
    }

    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
};

// A regular file: its first bytes up to the limit, and its size by its metadata.
TEST_F(ReadHead, StopsAtTheLimitAndKnowsTheLengthOfARegularFile) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{10}, kLimit - 1, kLimit, kLimit + 1, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        const Bytes content = pattern(size);
        auto head = read_head(file_of(content), kLimit);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        EXPECT_EQ(Bytes(head->bytes.begin(), head->bytes.end()),
                  Bytes(content.begin(),
                        content.begin() + static_cast<std::ptrdiff_t>(std::min(size, kLimit))));
        EXPECT_EQ(head->length, size);
    }

    // Gigabytes that are a hole in the file are never read.
    const fs::path sparse = file_of(pattern(10), "sparse");
    fs::resize_file(sparse, std::uintmax_t{20} << 30);
    auto head = read_head(sparse, kLimit);
    ASSERT_TRUE(head.has_value()) << head.error().text();
    EXPECT_EQ(head->bytes.size(), kLimit);
    EXPECT_EQ(head->length, std::uint64_t{21474836480});
}

// A card-sized read lands on a page boundary, where the system copies it
// fastest; a small one needs no page of its own.
TEST_F(ReadHead, ACardSizedBufferStartsOnAPage) {
    auto card = read_regular_head(file_of(pattern(131072)), 134977);
    ASSERT_TRUE(card.has_value()) << card.error().text();
    ASSERT_TRUE(*card);
    EXPECT_EQ((*card)->bytes.size(), 131072u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*card)->bytes.data()) % 4096, 0u);
    auto small = read_head(file_of(pattern(10), "small"), 100);
    ASSERT_TRUE(small.has_value()) << small.error().text();
    EXPECT_EQ(Bytes(small->bytes.begin(), small->bytes.end()), pattern(10));
}

// A pipe has no size: its length is what was read, which ends at the limit
// even while the writer keeps the pipe open.
TEST_F(ReadHead, ReadsAPipeUpToItsEndOrTheLimit) {
    for (std::size_t size : {std::size_t{0}, std::size_t{50}, kLimit, 3 * kLimit}) {
        SCOPED_TRACE(size);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const Bytes content = pattern(size);
        ASSERT_EQ(::write(fds[1], content.data(), size), static_cast<ssize_t>(size));
        // Closed only when what it holds fits under the limit: otherwise the
        // read must stop by itself.
        if (size < kLimit) ::close(fds[1]);
        auto head = read_head("/dev/fd/" + std::to_string(fds[0]), kLimit);
        if (size >= kLimit) ::close(fds[1]);
        ::close(fds[0]);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        const std::size_t expected = std::min(size, kLimit);
        EXPECT_EQ(Bytes(head->bytes.begin(), head->bytes.end()),
                  Bytes(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(expected)));
        EXPECT_EQ(head->length, expected);
    }
}

TEST_F(ReadHead, DevicesAreReadUpToTheLimit) {
    auto zero = read_head("/dev/zero", kLimit);
    ASSERT_TRUE(zero.has_value()) << zero.error().text();
    EXPECT_EQ(Bytes(zero->bytes.begin(), zero->bytes.end()), Bytes(kLimit, 0));
    EXPECT_EQ(zero->length, kLimit);
}

TEST_F(ReadHead, FailuresKeepTheErrorNumber) {
    auto missing = read_head(dir_ / "missing", kLimit);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnum, ENOENT);
    auto directory = read_head(dir_, kLimit);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().errnum, EISDIR);
}

#if defined(__SANITIZE_ADDRESS__)
#define QUORVIX_ALLOCATION_FAILURE_ENDS_THE_PROCESS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVIX_ALLOCATION_FAILURE_ENDS_THE_PROCESS 1
#endif
#endif

TEST_F(ReadHead, AFailedAllocationIsOutOfMemory) {
#ifdef QUORVIX_ALLOCATION_FAILURE_ENDS_THE_PROCESS
    GTEST_SKIP() << "the sanitizer's allocator ends the process instead of throwing";
#else
    auto head = read_head(file_of(pattern(10)), std::size_t{1} << 62);
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().errnum, ENOMEM);
    EXPECT_EQ(head.error().text(), error_text(ENOMEM));
#endif
}

// Opened without waiting for a writer, and read only when regular.
TEST_F(ReadHead, RegularOnlyReadsRegularFilesAlone) {
    const Bytes content = pattern(kLimit + 5);
    const fs::path regular = file_of(content);
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(regular, dir_ / "link");

    for (const fs::path& path : {regular, dir_ / "link"}) {
        SCOPED_TRACE(path.string());
        auto head = read_regular_head(path, kLimit);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        ASSERT_TRUE(head->has_value());
        EXPECT_EQ(Bytes((*head)->bytes.begin(), (*head)->bytes.end()),
                  Bytes(content.begin(), content.begin() + kLimit));
        EXPECT_EQ((*head)->length, content.size());
    }
    for (const fs::path& path : {dir_ / "fifo", fs::path("/dev/null"), fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        auto head = read_regular_head(path, kLimit);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        EXPECT_FALSE(head->has_value());
    }
    auto directory = read_regular_head(dir_, kLimit);
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().errnum, EISDIR);
    auto missing = read_regular_head(dir_ / "missing", kLimit);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnum, ENOENT);
}

// A regular file is read at chosen offsets, a read past the end reading what
// there is, and then read as read_head reads it, wherever those reads left
// its position; anything else has no length and is read as read_head reads
// it.
TEST_F(ReadHead, OpensAFileOnceToReadItAtOffsetsOrAsAWhole) {
    const Bytes content = pattern(kLimit + 5);
    const fs::path regular = file_of(content);
    auto opened = open_file(regular);
    ASSERT_TRUE(opened.has_value()) << opened.error().text();
    EXPECT_EQ(opened->regular_length, content.size());
    struct Case {
        std::uint64_t offset;
        std::size_t size, got;
    };
    for (const Case c : {Case{0, 10, 10}, Case{kLimit, 5, 5}, Case{kLimit, 10, 5},
                         Case{kLimit + 5, 3, 0}, Case{1u << 20, 3, 0}, Case{7, 0, 0}}) {
        SCOPED_TRACE(c.offset);
        Bytes into(c.size, 0xEE);
        auto got = read_at(opened->file, c.offset, into);
        ASSERT_TRUE(got.has_value()) << got.error().text();
        ASSERT_EQ(*got, c.got);
        if (c.got == 0) continue;
        EXPECT_TRUE(std::equal(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(c.got),
                               content.begin() + static_cast<std::ptrdiff_t>(c.offset)));
    }
    // Read again at once, the file is in memory; a range past the end is not
    // read whole.
    Bytes cached(10);
    EXPECT_TRUE(read_cached_at(opened->file, 3, cached));
    EXPECT_TRUE(std::equal(cached.begin(), cached.end(), content.begin() + 3));
    EXPECT_FALSE(read_cached_at(opened->file, kLimit, cached));
    // Once the system has dropped it (where the file system lets it drop a
    // file's pages), it is not read.
    ASSERT_EQ(::fdatasync(opened->file.fd()), 0);
    ASSERT_EQ(::posix_fadvise(opened->file.fd(), 0, 0, POSIX_FADV_DONTNEED), 0);
    Bytes dropped(10, 0xEE);
    if (read_cached_at(opened->file, 3, dropped)) {
        EXPECT_TRUE(std::equal(dropped.begin(), dropped.end(), content.begin() + 3));
    }
    for (const std::size_t limit : {kLimit, kLimit + 5, kLimit + 6}) {
        SCOPED_TRACE(limit);
        auto head = read_opened(*opened, limit);
        auto expected = read_head(regular, limit);
        ASSERT_TRUE(head.has_value() && expected.has_value());
        EXPECT_EQ(head->bytes, expected->bytes);
        EXPECT_EQ(head->length, expected->length);
    }

    auto device = open_file("/dev/zero");
    ASSERT_TRUE(device.has_value()) << device.error().text();
    EXPECT_FALSE(device->regular_length.has_value());
    auto zeros = read_opened(*device, kLimit);
    ASSERT_TRUE(zeros.has_value());
    EXPECT_EQ(zeros->bytes.size(), kLimit);
    auto directory = open_file(dir_);
    ASSERT_TRUE(directory.has_value()) << directory.error().text();
    EXPECT_FALSE(directory->regular_length.has_value());
    auto read_directory = read_opened(*directory, kLimit);
    ASSERT_FALSE(read_directory.has_value());
    EXPECT_EQ(read_directory.error().errnum, EISDIR);
    auto missing = open_file(dir_ / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().errnum, ENOENT);
}

#ifdef QUORVIX_ON_DEMAND
TEST(LibraryFunction, FindsAFunctionAndNamesWhatIsMissing) {
    Result<void*> found = library_function("libc.so.6", "strlen");
    ASSERT_TRUE(found) << found.error().report();
    const auto length = reinterpret_cast<std::size_t (*)(const char*)>(*found);
    EXPECT_EQ(length("quorvix"), 7u);

    Result<void*> no_library = library_function("libquorvix-none.so.1", "strlen");
    ASSERT_FALSE(no_library);
    EXPECT_NE(no_library.error().message().find("libquorvix-none.so.1"), std::string::npos);

    Result<void*> no_function = library_function("libc.so.6", "quorvix_no_such_function");
    ASSERT_FALSE(no_function);
    EXPECT_NE(no_function.error().message().find("quorvix_no_such_function"), std::string::npos);
}
#endif

}  // namespace
}  // namespace quorvix::os
