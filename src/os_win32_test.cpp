/*
 * Exercises the os layer on Windows against the live system, from path conversion and file reads
 * through moves of temporary files to terminal detection and environment values. File tests work
 * in a TempDir and often set up or check results through the wide Win32 API or the win32_test
 * helpers, so that a mistake in the os layer is not hidden by using the same layer twice. Failures
 * are compared by errnum, and in places by the Windows code kept beside it. The last group starts
 * quorvix.exe as a child process and judges it by exit status and captured output, so that program
 * must be built next to this test binary.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "os.h"
#include "testing/builder.h"
#include "testing/temp_dir.h"
#include "testing/win32_files.h"
#include "text.h"

namespace quorvix::os {
namespace {

using test::TempDir;
using win32_test::attributes;
using win32_test::read_bytes;
using win32_test::write_bytes;

// Copies bytes into a string so that a failed comparison prints readable text; the iterator pair
// keeps zero bytes, which a C string would end at.
std::string as_text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Each case is converted in both directions, so a loss in either one shows up. The comparison uses
// native(), the stored UTF-16 units, with no further conversion in between.
TEST(Win32Paths, TextBecomesTheWideNameAndBack) {
    struct Case {
        const char* text;
        const wchar_t* wide;
    };
    // UTF-8 bytes and UTF-16 units differ in number: C3 A9 is one unit, 00E9, while the four bytes
    // F0 9D 84 9E need two. For U+1D11E, subtracting 0x10000 leaves 0xD11E; its upper ten bits
    // 0x34 give D834 and its lower ten bits 0x11E give DD1E.
    static const Case kCases[] = {
        {"card.srm", L"card.srm"},
        {"D:\\emu\\memcards", L"D:\\emu\\memcards"},
        {"Caf\xC3\xA9 (EUR).srm", L"Caf\u00E9 (EUR).srm"},
        {"\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.srm", L"\u30AB\u30FC\u30C9.srm"},  // カード
        {"\xF0\x9D\x84\x9E.mcd", L"\xD834\xDD1E.mcd"},  // U+1D11E, a surrogate pair
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_path(c.text).native(), c.wide);
        EXPECT_EQ(path_string(fs::path(c.wide)), c.text);
    }
}

TEST(Win32Paths, UnpairedSurrogatesAreShownAsReplacementCharacters) {
    // The literals are split because a hex escape takes in every hex digit that follows, and b is
    // one: "\xD800b" would be a single, different escape. EF BF BD is U+FFFD in UTF-8, and the
    // letters on both sides of the bad unit must survive.
    EXPECT_EQ(path_string(fs::path(std::wstring(L"a\xD800"
                                                L"b"))),
              "a\xEF\xBF\xBD"
              "b");
    // A low surrogate with no high one before it is replaced as well, even when it is the whole
    // name.
    EXPECT_EQ(path_string(fs::path(std::wstring(L"\xDC00"))), "\xEF\xBF\xBD");
}

// Either separator counts, and a drive or network prefix stays with the
// directory.
TEST(Win32Paths, DirectoryOfKeepsTheRootAndThePrefix) {
    struct Case {
        const wchar_t* path;
        const wchar_t* dir;
    };
    static const Case kCases[] = {
        {L"card.srm", L"."},
        {L"", L"."},
        {L"dir\\card.srm", L"dir"},
        {L"dir/card.srm", L"dir"},
        {L"a\\b/\\c.srm", L"a\\b"},
        {L"dir\\sub\\", L"dir"},
        {L"\\card.srm", L"\\"},
        {L"C:card.srm", L"C:"},
        {L"C:", L"C:"},
        {L"C:\\card.srm", L"C:\\"},
        {L"C:/card.srm", L"C:/"},
        {L"C:\\dir\\card.srm", L"C:\\dir"},
        {L"\\\\server\\share\\card.srm", L"\\\\server\\share"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(path_string(c.path));
        EXPECT_EQ(directory_of(c.path).native(), c.dir);
    }
}

TEST(Win32Files, NonAsciiNamesAreWrittenReadAndListedAsThemselves) {
    TempDir dir;
    const fs::path card = dir.path() / to_path("\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.srm");
    {
        // The file object lives only in this inner block, so it is gone before read_head opens the
        // same name below.
        auto file = system_env().create_exclusive(card);
        ASSERT_TRUE(file.has_value());
        const std::string_view content = "content";
        ASSERT_TRUE(
            system_env()
                .write_all(*file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                            content.size()))
                .has_value());
    }
    // The wide API sees the name itself, not its UTF-8 bytes as ANSI text.
    EXPECT_NE(attributes(dir / L"\u30AB\u30FC\u30C9.srm"), INVALID_FILE_ATTRIBUTES);
    auto head = read_head(card, 100);
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(as_text(head->bytes), "content");
    auto names = list_directory(dir.path());
    ASSERT_TRUE(names.has_value());
    // A count of one also shows that the "." and ".." entries, which Windows reports in a
    // directory search, are left out.
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front().native(), L"\u30AB\u30FC\u30C9.srm");
    EXPECT_TRUE(os::is_regular_file(card));
    EXPECT_FALSE(os::is_directory(card));
}

// A file's length comes from its handle; only the first bytes are read.
TEST(Win32Files, ReadHeadStopsAtTheLimitAndKnowsTheFileSize) {
    TempDir dir;
    const fs::path card = dir / L"big.gme";
    ASSERT_TRUE(write_bytes(card, "MC"));
    // The sizes lie below the limit, exactly at it, one past it, and at 4 GiB. The last is 2^32,
    // so a length squeezed through 32 bits would come out as 0.
    for (std::uintmax_t size :
         {std::uintmax_t{2}, std::uintmax_t{100}, std::uintmax_t{101}, std::uintmax_t{4} << 30}) {
        SCOPED_TRACE(size);
        // The sizes only grow from the two bytes written, so MC stays at the front and the added
        // part reads as zeros. That is why just the first two bytes are compared further down.
        fs::resize_file(card, size);
        auto head = read_head(card, 100);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        EXPECT_EQ(head->bytes.size(), std::min<std::uintmax_t>(size, 100));
        EXPECT_EQ(head->length, size);
        EXPECT_EQ(as_text(Bytes(head->bytes.begin(), head->bytes.begin() + 2)), "MC");
    }
}

// A card-sized read lands on a page boundary, where the system copies it
// fastest.
TEST(Win32Files, ACardSizedBufferStartsOnAPage) {
    TempDir dir;
    const fs::path card = dir / L"card.mcd";
    ASSERT_TRUE(write_bytes(card, "MC"));
    fs::resize_file(card, 131072);
    // The limit is above the file size, so the whole file is expected back: 131072 bytes, which is
    // 32 pages of 4096.
    auto head = read_regular_head(card, 134977);
    ASSERT_TRUE(head.has_value()) << head.error().text();
    // There are two layers to check: the outer value tells whether an error occurred, the inner
    // one whether the path was a disk file at all.
    ASSERT_TRUE(*head);
    EXPECT_EQ((*head)->bytes.size(), 131072u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>((*head)->bytes.data()) % 4096, 0u);
}

// The server end of a named pipe that writes `size` bytes to its one client,
// then keeps the pipe open until `done` is set and closes it (what was
// written stays readable).
struct PipeWriter {
    HANDLE server = INVALID_HANDLE_VALUE;
    std::size_t size = 0;
    HANDLE done = nullptr;

    // Static because CreateThread takes a plain function pointer; the object arrives through the
    // void pointer. The object must outlive the thread, so its owner waits for the thread before
    // letting it go out of scope.
    static DWORD WINAPI run(void* self) {
        auto* w = static_cast<PipeWriter*>(self);
        // The client may connect between CreateNamedPipeW and this call. ConnectNamedPipe then
        // returns false with ERROR_PIPE_CONNECTED, which still means there is a client to write
        // to.
        if (!ConnectNamedPipe(w->server, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
            return 1;
        const std::string data(w->size, 'p');
        DWORD written = 0;
        if (w->size > 0)
            WriteFile(w->server, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        WaitForSingleObject(w->done, INFINITE);
        // Closed without DisconnectNamedPipe, which would throw away whatever the client has not
        // read yet.
        CloseHandle(w->server);
        return 0;
    }
};

// A pipe has no size: what was read is its length, and the read ends at the
// limit while the writer still holds the pipe open, or where the writer closes it.
TEST(Win32Files, ReadHeadReadsAPipeUpToTheLimit) {
    // The process id keeps two test runs at the same time from meeting on one pipe name. The name
    // can be used again for each size because the writer thread closes its server end before the
    // next round.
    const std::wstring name =
        L"\\\\.\\pipe\\quorvix-read-head-" + std::to_wstring(GetCurrentProcessId());
    for (std::size_t size : {std::size_t{0}, std::size_t{50}, std::size_t{300}}) {
        SCOPED_TRACE(size);
        // The event is manual-reset and starts unset. Once set it stays set, so it makes no
        // difference whether SetEvent comes before or after the writer begins to wait.
        PipeWriter writer{CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr),
                          size, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        ASSERT_NE(writer.server, INVALID_HANDLE_VALUE);
        // Under the limit the writer lets go at once, so that the read sees the end.
        if (size < 100) SetEvent(writer.done);
        HANDLE thread = CreateThread(nullptr, 0, &PipeWriter::run, &writer, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // For size 300 the event is still unset here, so the pipe stays open during the read. A
        // read_head that waited for the end of the pipe after its 100 bytes would never reach the
        // SetEvent below.
        auto head = read_head(fs::path(name), 100);
        SetEvent(writer.done);
        // The thread uses writer, which lives on this stack frame, so it has to finish before the
        // round ends. The checks on head come after the cleanup because a failing ASSERT returns
        // from the test at once.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        CloseHandle(writer.done);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        EXPECT_EQ(as_text(head->bytes), std::string(std::min<std::size_t>(size, 100), 'p'));
        // The sizes 0, 50 and 300 give lengths 0, 50 and 100: bytes left in the pipe beyond the
        // limit are not counted.
        EXPECT_EQ(head->length, std::min<std::size_t>(size, 100));
    }
}

// Only a disk file is read: a device or a pipe is left alone, unread.
TEST(Win32Files, RegularHeadReadsOnlyDiskFiles) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"setting", "saves\n"));
    auto file = read_regular_head(dir / L"setting", 100);
    ASSERT_TRUE(file.has_value()) << file.error().text();
    ASSERT_TRUE(file->has_value());
    EXPECT_EQ(as_text((*file)->bytes), "saves\n");

    const std::wstring pipe_name =
        L"\\\\.\\pipe\\quorvix-regular-head-" + std::to_wstring(GetCurrentProcessId());
    // Nothing is ever written to this pipe and its server end stays open through the loop, so an
    // attempt to read from it would block instead of returning.
    HANDLE server = CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                     4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const fs::path& path : {fs::path(L"NUL"), fs::path(pipe_name)}) {
        SCOPED_TRACE(path_string(path));
        auto head = read_regular_head(path, 100);
        ASSERT_TRUE(head.has_value()) << head.error().text();
        // Being something other than a disk file is no error: the call succeeds with an empty
        // inner value.
        EXPECT_FALSE(head->has_value());
    }
    CloseHandle(server);

    auto directory = read_regular_head(dir.path(), 100);
    ASSERT_FALSE(directory.has_value());
    // A directory, unlike a device or a pipe, is reported as an error.
    EXPECT_EQ(directory.error().errnum, EACCES);
}

TEST(Win32Errors, MissingFilesAndDirectoriesAreNotFound) {
    TempDir dir;
    struct Case {
        fs::path path;
        DWORD code;
    };
    // Windows tells a missing file from a missing parent directory. Both must map to ENOENT in
    // errnum, while code keeps the difference.
    const Case cases[] = {
        {dir / L"missing.srm", ERROR_FILE_NOT_FOUND},
        {dir / L"nodir" / L"missing.srm", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(path_string(c.path));
        auto bytes = read_head(c.path, 100);
        ASSERT_FALSE(bytes.has_value());
        EXPECT_EQ(bytes.error().errnum, ENOENT);
        EXPECT_EQ(bytes.error().code, c.code);
        // The message is Windows' own text, as UTF-8 without its line break.
        const std::string text = bytes.error().text();
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(text::is_valid_utf8(text));
        EXPECT_FALSE(text.ends_with('\n') || text.ends_with('\r') || text.ends_with(' '));
        EXPECT_FALSE(text.starts_with("Windows error"));
        EXPECT_EQ(bytes.error().to_error().message(), text);

        // Reading a missing file is an error, but asking about it is not: both status calls
        // succeed and answer NotFound.
        auto kind = entry_kind(c.path);
        ASSERT_TRUE(kind.has_value());
        EXPECT_EQ(*kind, EntryKind::NotFound);
        auto status = system_env().entry_status(c.path);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->kind, EntryKind::NotFound);
    }
}

TEST(Win32Files, EntryKindsAndModes) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"card.srm", "x"));
    ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
    auto file = system_env().entry_status(dir / L"card.srm");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->kind, EntryKind::Regular);
    EXPECT_EQ(file->mode, 0666u);
    // Windows has no permission bits: a read-only file is refused by the
    // replacing move itself, not by its mode.
    ASSERT_TRUE(SetFileAttributesW((dir / L"card.srm").c_str(), FILE_ATTRIBUTE_READONLY));
    file = system_env().entry_status(dir / L"card.srm");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->mode, 0666u);
    auto sub = entry_kind(dir / L"sub");
    ASSERT_TRUE(sub.has_value());
    EXPECT_EQ(*sub, EntryKind::Directory);
    EXPECT_TRUE(os::is_directory(dir / L"sub"));
    EXPECT_FALSE(os::is_regular_file(dir / L"sub"));
    // A mask of 0 takes nothing away, so the mode 0666 reported above stays 0666 when the mask is
    // applied.
    EXPECT_EQ(system_env().current_umask(), 0u);
}

// A symbolic link, or any other name-surrogate reparse point such as a
// junction, is a link; following it reaches the file.
TEST(Win32Files, SymbolicLinksAreLinks) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"card.srm", "x"));
    const fs::path link = dir / L"link.srm";
    // The flag lets an account without the symbolic link privilege create one when developer mode
    // is on. Where creation still fails, the test is skipped, since that depends on the machine
    // and not on the os layer.
    if (!CreateSymbolicLinkW(link.c_str(), (dir / L"card.srm").c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "symbolic links cannot be created here (error " << GetLastError() << ")";
    }
    // Success from the call is not enough; the link must also lead to the file's content before
    // the rest means anything.
    if (read_bytes(link) != "x") GTEST_SKIP() << "symbolic links made here lead nowhere (Wine)";
    auto kind = entry_kind(link);
    ASSERT_TRUE(kind.has_value());
    // entry_kind looks at the link itself, while is_regular_file in the next check follows it to
    // the target.
    EXPECT_EQ(*kind, EntryKind::Symlink);
    EXPECT_TRUE(os::is_regular_file(link));
    auto resolved = os::canonical(link);
    // Both sides are made canonical because the temporary directory may itself be reached through
    // a link or a short name, which a comparison with the plain path would trip over.
    auto target = os::canonical(dir / L"card.srm");
    ASSERT_TRUE(resolved.has_value() && target.has_value());
    EXPECT_EQ(*resolved, *target);
}

// What a path leads to: a file with its hard links counted, a directory, a
// device, or nothing.
TEST(Win32Files, FollowedStatusCountsLinksAndKnowsDevices) {
    TempDir dir;
    ASSERT_TRUE(write_bytes(dir / L"single.srm", "x"));
    ASSERT_TRUE(write_bytes(dir / L"card.srm", "x"));
    ASSERT_TRUE(
        CreateHardLinkW((dir / L"other.srm").c_str(), (dir / L"card.srm").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
    struct Case {
        fs::path path;
        EntryKind kind;
        std::uint64_t links;
    };
    // The hard link gives card.srm a second name for the same file, hence 2 against 1 for
    // single.srm. NUL is neither file nor directory and comes out as Other, and a path that leads
    // nowhere succeeds with NotFound and 0 links.
    const Case cases[] = {
        {dir / L"single.srm", EntryKind::Regular, 1},
        {dir / L"card.srm", EntryKind::Regular, 2},
        {dir / L"sub", EntryKind::Directory, 1},
        {L"NUL", EntryKind::Other, 1},
        {dir / L"nodir" / L"card.srm", EntryKind::NotFound, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(path_string(c.path));
        auto status = followed_status(c.path);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->kind, c.kind);
        // A directory's count is the file system's affair.
        if (c.kind != EntryKind::Directory) {
            EXPECT_EQ(status->links, c.links);
        }
    }
}

TEST(Win32Files, CreateDirectoriesMakesEveryMissingParent) {
    TempDir dir;
    // The first two levels are missing as well as the last, and the middle one has a non-ASCII
    // name.
    const fs::path deep = dir / L"a" / L"\u30D9" / L"c";
    ASSERT_TRUE(os::create_directories(deep).has_value());
    EXPECT_TRUE(os::is_directory(deep));
    EXPECT_TRUE(os::create_directories(deep).has_value());  // existing is fine
    ASSERT_TRUE(write_bytes(dir / L"file", "x"));
    // An existing directory counts as success, but an existing file of that name must not, since
    // the caller could put nothing in it.
    auto onto_file = os::create_directories(dir / L"file");
    ASSERT_FALSE(onto_file.has_value());
    EXPECT_EQ(onto_file.error().errnum, EEXIST);
}

TEST(Win32TempFiles, ExclusiveCreationRefusesAnExistingName) {
    TempDir dir;
    const fs::path temp = dir / L".tmpAbc123";
    // The returned file object is destroyed at the end of this statement, but the file stays on
    // disk, so the second call meets a name that is taken.
    ASSERT_TRUE(system_env().create_exclusive(temp).has_value());
    auto again = system_env().create_exclusive(temp);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().errnum, EEXIST);  // what the name retry looks for
}

TEST(Win32TempFiles, ReplacingMoveOfTheOpenFile) {
    TempDir dir;
    const fs::path temp = dir / L".tmpAbc123";
    const fs::path target = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(target, "old"));
    auto file = system_env().create_exclusive(temp);
    ASSERT_TRUE(file.has_value());
    const std::string content = "new content";
    ASSERT_TRUE(
        system_env()
            .write_all(*file, std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                        content.size()))
            .has_value());
    // Synced before the move, so that the new content is on its way to disk before the target name
    // refers to it.
    ASSERT_TRUE(system_env().sync(*file).has_value());
    // Moved while still open, as the safe writer does.
    ASSERT_TRUE(system_env().rename_replacing(temp, target).has_value());
    file->close();
    EXPECT_EQ(read_bytes(target), "new content");
    // INVALID_FILE_ATTRIBUTES here means the temporary name no longer exists: the file was moved,
    // not copied.
    EXPECT_EQ(attributes(temp), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32TempFiles, RefusedMovesLeaveTheTargetAlone) {
    TempDir dir;
    const fs::path temp = dir / L".tmpAbc123";
    const fs::path target = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(target, "old"));
    ASSERT_TRUE(system_env().create_exclusive(temp).has_value());

    auto onto_existing = system_env().rename_noreplace(temp, target);
    ASSERT_FALSE(onto_existing.has_value());
    EXPECT_EQ(onto_existing.error().errnum, EEXIST);

    // The replacing move may overwrite an ordinary target but not a read-only one. The refusal
    // must carry both the mapped EACCES and the Windows code it came from.
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    auto read_only = system_env().rename_replacing(temp, target);
    ASSERT_FALSE(read_only.has_value());
    EXPECT_EQ(read_only.error().errnum, EACCES);
    EXPECT_EQ(read_only.error().code, static_cast<unsigned long>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(read_bytes(target), "old");
    EXPECT_NE(attributes(temp), INVALID_FILE_ATTRIBUTES);
    // After two refused moves the temporary file must still be usable, so moving it to a free name
    // has to work.
    ASSERT_TRUE(system_env().rename_noreplace(temp, dir / L"new.srm").has_value());
    EXPECT_EQ(attributes(temp), INVALID_FILE_ATTRIBUTES);
}

// Whether the file system under `dir` keeps FILE_ATTRIBUTE_TEMPORARY (NTFS
// does; Wine's mapping onto a Unix file system drops it).
bool keeps_temporary_attribute(const fs::path& dir) {
    const fs::path probe = dir / L"probe";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
    // If the probe cannot be created the answer is no, which makes the test that asks skip itself.
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    const bool kept = (attributes(probe) & FILE_ATTRIBUTE_TEMPORARY) != 0;
    DeleteFileW(probe.c_str());
    return kept;
}

TEST(Win32TempFiles, TemporaryAttributeIsClearedForTheMoveAndSetAgainWhenItFails) {
    TempDir dir;
    if (!keeps_temporary_attribute(dir.path()))
        GTEST_SKIP() << "this file system does not keep FILE_ATTRIBUTE_TEMPORARY";
    const fs::path temp = dir / L".tmpAbc123";
    const fs::path target = dir / L"card.srm";
    ASSERT_TRUE(write_bytes(target, "old"));
    ASSERT_TRUE(system_env().create_exclusive(temp).has_value());
    EXPECT_NE(attributes(temp) & FILE_ATTRIBUTE_TEMPORARY, 0u);

    // A move that fails after the attribute was cleared: into no directory.
    auto failed = system_env().rename_replacing(temp, dir / L"missing" / L"card.srm");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(attributes(temp) & FILE_ATTRIBUTE_TEMPORARY, 0u);

    // The second way to fail is a target that already exists. The attribute has to be back after
    // this one too.
    ASSERT_FALSE(system_env().rename_noreplace(temp, target).has_value());
    EXPECT_NE(attributes(temp) & FILE_ATTRIBUTE_TEMPORARY, 0u);

    ASSERT_TRUE(system_env().rename_replacing(temp, target).has_value());
    // The attribute tells Windows to avoid writing the data to disk while cache memory allows,
    // which suits a short-lived file but not the finished one.
    EXPECT_EQ(attributes(target) & FILE_ATTRIBUTE_TEMPORARY, 0u);
}

// Makes `handle` the process's standard input while the object lives.
class StandardInput {
  public:
    // The old handle is saved in the initializer, before the body replaces it; the other way round
    // the destructor would restore the wrong one. The handle passed in is not owned: the caller
    // closes it after this object is gone.
    explicit StandardInput(HANDLE handle) : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
        SetStdHandle(STD_INPUT_HANDLE, handle);
    }
    // A copy would restore the handle a second time, perhaps after someone else had set a new one.
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;
    ~StandardInput() { SetStdHandle(STD_INPUT_HANDLE, saved_); }

  private:
    HANDLE saved_;
};

// The answer is computed before in is destroyed, so by the time a caller checks it the standard
// input is back to what it was.
bool terminal_with_stdin(HANDLE handle) {
    StandardInput in(handle);
    return stdin_is_terminal();
}

TEST(Win32Terminal, RedirectedInputIsNotATerminal) {
    TempDir dir;
    // NUL is a character device, as a console is, so the handle's file type alone cannot tell the
    // two apart.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(terminal_with_stdin(nul));
    CloseHandle(nul);

    ASSERT_TRUE(write_bytes(dir / L"answers.txt", "y\n"));
    HANDLE file = CreateFileW((dir / L"answers.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(terminal_with_stdin(file));
    CloseHandle(file);

    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    EXPECT_FALSE(terminal_with_stdin(read_end));
    CloseHandle(read_end);
    CloseHandle(write_end);

    // A process may have no usable standard input at all; that must give false and not a failure.
    EXPECT_FALSE(terminal_with_stdin(INVALID_HANDLE_VALUE));
}

// A named pipe as the terminal windows of MSYS2 and Cygwin (mintty) name theirs.
TEST(Win32Terminal, PseudoTerminalPipesOfUnixShellsCountAsTerminals) {
    struct Case {
        std::wstring name;
        bool terminal;
    };
    const std::wstring unique = std::to_wstring(GetCurrentProcessId());
    // The two accepted names have an msys- or cygwin- prefix and a pty number. The third lacks the
    // pty part and the fourth the prefix, and each of them must be refused. The process id at the
    // end keeps the names unique and shows that text after "master" does no harm.
    const Case cases[] = {
        {L"msys-1888ae32e00d56aa-pty0-from-master-" + unique, true},
        {L"cygwin-e022582115c10879-pty4-from-master-" + unique, true},
        {L"msys-1888ae32e00d56aa-from-master-" + unique, false},
        {L"quorvix-pty0-" + unique, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(path_string(c.name));
        const std::wstring full = L"\\\\.\\pipe\\" + c.name;
        // The inbound server end is the one that can be read, so it stands in for standard input,
        // and the client is opened for writing to match.
        HANDLE server = CreateNamedPipeW(full.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096,
                                         4096, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        HANDLE client =
            CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        EXPECT_EQ(terminal_with_stdin(server), c.terminal);
        CloseHandle(client);
        CloseHandle(server);
    }
}

TEST(Win32Environment, ValuesArriveAsUtf8) {
    const wchar_t* name = L"QUORVIX_TEST_VALUE";
    ASSERT_TRUE(SetEnvironmentVariableW(name, L"D:\\\u30B2\u30FC\u30E0"));  // D:\ゲーム
    EXPECT_EQ(get_env("QUORVIX_TEST_VALUE"), "D:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0");
    // Set but empty must be told apart from not set. GetEnvironmentVariableW returns 0 in both
    // cases, and only the last error separates them; here the result has to be an empty string,
    // and nullopt after the variable is deleted below.
    ASSERT_TRUE(SetEnvironmentVariableW(name, L""));
    EXPECT_EQ(get_env("QUORVIX_TEST_VALUE"), "");
    // Not Unicode: the caller's UTF-8 check refuses it.
    ASSERT_TRUE(SetEnvironmentVariableW(name, std::wstring(L"x\xD800").c_str()));
    // Unlike path_string, which puts U+FFFD in place of a lone surrogate, get_env must let the
    // damage show, or the caller would take a changed value for the real one.
    auto broken = get_env("QUORVIX_TEST_VALUE");
    ASSERT_TRUE(broken.has_value());
    EXPECT_FALSE(text::is_valid_utf8(*broken));
    ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
    EXPECT_EQ(get_env("QUORVIX_TEST_VALUE"), std::nullopt);
}

// --- The program itself, started as Windows starts it ------------------------

struct Outcome {
    DWORD status = 0;
    std::string out;
    std::string err;
};

// Runs quorvix.exe (built beside this test binary) with a command line given
// as UTF-16, in `cwd`, with standard input from NUL.
Outcome run_quorvix(const std::wstring& arguments, const fs::path& cwd) {
    std::array<wchar_t, MAX_PATH> self{};
    GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    const fs::path exe = fs::path(self.data()).parent_path() / L"quorvix.exe";
    // The program path is quoted because it may contain spaces. The arguments are appended as they
    // are, so a caller must quote its own where needed.
    std::wstring command_line = L"\"" + exe.native() + L"\" " + arguments;

    TempDir streams;
    // The child gets these handles only if they are marked inheritable here and CreateProcessW is
    // also told to inherit, which is its TRUE argument below. Output goes to files and not pipes,
    // so the child cannot block on a full pipe while this side waits for it to exit.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto create = [&](const fs::path& path) {
        return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    HANDLE out = create(streams / L"out");
    HANDLE err = create(streams / L"err");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The null environment argument hands the child a copy of this process's environment, which is
    // how a test passes it a variable.
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       cwd.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        // If the child is still running after the 60-second wait, the status read here is
        // STILL_ACTIVE, 259, which matches none of the statuses the tests expect.
        GetExitCodeProcess(process.hProcess, &outcome.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        outcome.status = 0xFFFFFFFF;
    }
    // Closed before the files are read back: while a handle with write access is open, another
    // open that does not share writing would be refused.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    outcome.out = read_bytes(streams / L"out");
    outcome.err = read_bytes(streams / L"err");
    return outcome;
}

// Expected messages are built from the system's own text for the code, so the comparison holds
// whatever language Windows is set to.
std::string text_of(DWORD code) { return OsError{ENOENT, code}.text(); }

TEST(Win32Program, ArgumentsArriveAsUtf8AndNamesOpenAsThemselves) {
    TempDir dir;
    const Bytes card = ps1::blank_card();
    ASSERT_TRUE(
        write_bytes(dir / L"\u30AB\u30FC\u30C9.srm",  // カード.srm
                    std::string_view(reinterpret_cast<const char*>(card.data()), card.size())));
    const Outcome listed = run_quorvix(L"list \u30AB\u30FC\u30C9.srm", dir.path());
    EXPECT_EQ(listed.status, 0u) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_TRUE(listed.out.ends_with("Free slots: 15 of 15\n")) << listed.out;
    // Standard output in the C runtime's text mode would turn each \n into \r\n; the captured
    // bytes show that this does not happen.
    EXPECT_EQ(listed.out.find('\r'), std::string::npos) << "line ends are \\n";

    const Outcome missing = run_quorvix(L"list \u30CA\u30B7.srm", dir.path());  // ナシ.srm
    EXPECT_EQ(missing.status, 1u);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Error: reading \xE3\x83\x8A\xE3\x82\xB7.srm\n\nCaused by:\n    " +
                               text_of(ERROR_FILE_NOT_FOUND) + "\n");
}

TEST(Win32Program, AnArgumentThatIsNotUtf16IsAUsageError) {
    TempDir dir;
    // The arguments are counted from 1 after the program name, so list is argument 1 and the bad
    // name is argument 2. Such a usage error exits with 2, whereas the missing file above exits
    // with 1.
    const Outcome outcome = run_quorvix(std::wstring(L"list a\xD800.srm"), dir.path());
    EXPECT_EQ(outcome.status, 2u);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("argument 2 is not valid UTF-8"), std::string::npos) << outcome.err;
}

TEST(Win32Program, InputFromNulIsNotATerminal) {
    TempDir dir;
    TempDir home;
    // The child inherits this variable and looks for its configuration in a fresh directory, so
    // settings of the account running the tests cannot change the outcome. It is removed again
    // before the checks.
    ASSERT_TRUE(SetEnvironmentVariableW(L"XDG_CONFIG_HOME", home.path().c_str()));
    // Without a DIR argument setup must end with the error below and not wait for an answer,
    // because run_quorvix gives it NUL as input.
    const Outcome outcome = run_quorvix(L"setup", dir.path());
    SetEnvironmentVariableW(L"XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(outcome.status, 1u);
    EXPECT_EQ(outcome.err,
              "Error: no emulator saves directory configured; run 'quorvix setup DIR' to set "
              "one\n");
}

}  // namespace
}  // namespace quorvix::os
