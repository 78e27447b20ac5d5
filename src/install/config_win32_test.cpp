/*
 * Exercises writing, normalizing and reading back the saves directory setting with Windows paths.
 * Reading through load_saved_dir_from has three outcomes that the tests keep apart: an error, a
 * success that holds nothing, and a success that holds a path. The write test steers
 * save_dir_config to a temporary directory through XDG_CONFIG_HOME, then reads the file it
 * reports. The table test passes home and working directory in as arguments, so its results do not
 * depend on the machine.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "install/config.h"
#include "os.h"
#include "testing/temp_dir.h"
#include "testing/win32_files.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

using test::TempDir;
using win32_test::read_bytes;
using win32_test::write_bytes;

// XDG_CONFIG_HOME set to `value` while the object lives.
class ConfigHome {
  public:
    explicit ConfigHome(const std::wstring& value) {
        SetEnvironmentVariableW(L"XDG_CONFIG_HOME", value.c_str());
    }
    // A copy's destructor would delete the variable while the first object still needs it.
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;
    // A null value deletes the variable instead of leaving it set to empty text.
    ~ConfigHome() { SetEnvironmentVariableW(L"XDG_CONFIG_HOME", nullptr); }
};

TEST(SavedDirWindows, SettingFileInAMissingDirectoryIsNoSetting) {
    TempDir dir;
    auto loaded = load_saved_dir_from(dir / L"nodir" / L"quorvixsavedir");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    EXPECT_FALSE(loaded->has_value());
}

TEST(SavedDirWindows, NonAsciiDirectoryIsStoredAsUtf8AndReadBack) {
    TempDir dir;
    ConfigHome home((dir / L"\u8A2D\u5B9A" / L"cfg").native());  // 設定\cfg, not there yet
    const std::string typed =
        "D:\\\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\\memcards";  // D:\ゲーム\memcards
    auto written = save_dir_config(os::to_path(typed));
    ASSERT_TRUE(written.has_value()) << written.error().report();
    EXPECT_EQ(written->file.native(),
              (dir / L"\u8A2D\u5B9A" / L"cfg" / L"quorvixsavedir").native());
    // The raw bytes show the encoding on disk: UTF-8 with a single LF and no CR, whatever the
    // platform's usual line end.
    EXPECT_EQ(read_bytes(written->file), typed + "\n");

    auto loaded = load_saved_dir_from(written->file);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    ASSERT_TRUE(loaded->has_value());
    // U+30B2 here is the E3 82 B2 of the typed bytes, so the text has gone from UTF-8 to UTF-16
    // unchanged.
    EXPECT_EQ((*loaded)->native(), L"D:\\\u30B2\u30FC\u30E0\\memcards");
}

TEST(SavedDirWindows, DeviceIsNotARegularFile) {
    auto loaded = load_saved_dir_from(L"NUL");
    ASSERT_FALSE(loaded.has_value());
    // The lines run from the outer context to the cause.
    EXPECT_EQ(loaded.error().lines(),
              (std::vector<std::string>{"reading NUL", "not a regular file"}));
}

TEST(SavedDirWindows, StoredPathsSpelledTheWindowsWays) {
    struct Case {
        const wchar_t* typed;
        std::optional<fs::path> working_dir;
        const wchar_t* stored;
    };
    const fs::path home = L"C:\\Users\\me";
    const fs::path work = L"C:\\work";
    // A rooted path without a drive takes the drive of the working directory, so "\top" becomes
    // "C:\top". A "~" path needs only home. With no working directory a relative path is stored
    // exactly as typed, dot and trailing separator included.
    const Case kCases[] = {
        {L"saves", work, L"C:\\work\\saves"},
        {L".\\a\\.\\b\\", work, L"C:\\work\\a\\b"},
        {L"a/b/", work, L"C:\\work\\a\\b"},
        {L"\\top", work, L"C:\\top"},
        {L"D:\\emu\\.\\memcards\\", work, L"D:\\emu\\memcards"},
        {L"~\\cards", work, L"C:\\Users\\me\\cards"},
        {L"~/cards", std::nullopt, L"C:\\Users\\me\\cards"},
        {L".\\saves\\", std::nullopt, L".\\saves\\"},
    };
    for (const Case& c : kCases) {
        const std::string typed = os::path_string(c.typed);
        SCOPED_TRACE(typed);
        EXPECT_EQ(saves_dir_to_store(typed, home, c.working_dir).native(), std::wstring(c.stored));
    }
}

TEST(SavedDirWindows, SettingWithCrLfLineEnd) {
    TempDir dir;
    // Only the first line counts, and the blanks around it go together with the CR.
    ASSERT_TRUE(write_bytes(dir / L"quorvixsavedir", "  C:\\emu\\memcards  \r\nignored\r\n"));
    auto loaded = load_saved_dir_from(dir / L"quorvixsavedir");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().report();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->native(), L"C:\\emu\\memcards");
}

}  // namespace
}  // namespace quorvix::install
