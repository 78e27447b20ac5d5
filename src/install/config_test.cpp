/*
 * Tests the saves-directory setting from its text up to the files it is stored in. Two table tests
 * cover the pure functions, which take everything they need as arguments. The rest use the
 * ConfigFiles fixture, because the code under test reads environment variables and the working
 * directory of the whole process; each test there starts with HOME set, XDG_CONFIG_HOME unset and
 * no setting file, then writes files or changes variables before calling. Failures are mostly
 * checked as full lists of error lines, outermost context first, so rewording a message breaks
 * tests here.
 */
#include "install/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "os.h"
#include "testing/faulty_env.h"
#include "testing/temp_dir.h"

namespace quorvix::install {
namespace {

namespace fs = std::filesystem;

TEST(SettingFromText, TakesTheTrimmedFirstLine) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> setting;
    };
    // Trimming must work on whole characters, as the Unicode case has white space of several bytes
    // on both sides. The two blank-line cases expect no setting, which shows that the search does
    // not move on to the next line.
    const Case kCases[] = {
        {"plain line", "/saves\n", "/saves"},
        {"no line end at all", "/saves", "/saves"},
        {"spaces and CR LF", "  /my saves  \r\nignored\n", "/my saves"},
        {"spaces inside kept", "a  b\n", "a  b"},
        {"relative path", "cards\n", "cards"},
        {"Unicode white space", "\xE3\x80\x80\xC2\xA0/saves\xE2\x80\xA8\n", "/saves"},
        {"only the first line counts", "/one\n/two\n", "/one"},
        {"blank first line hides the second", "\n/saves\n", std::nullopt},
        {"white space first line", " \t\r\n/saves\n", std::nullopt},
        {"CR alone does not end the line", "/a\r/b\n", "/a\r/b"},
        {"empty file", "", std::nullopt},
        {"byte-order mark is kept", "\xEF\xBB\xBF/saves\n", "\xEF\xBB\xBF/saves"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setting_from_text(c.content), c.setting);
    }
}

TEST(SavesDirToStore, AbsoluteForTheConfigurationBaseAsTypedOtherwise) {
    struct Case {
        const char* typed;
        std::optional<fs::path> home;
        std::optional<fs::path> working_dir;
        fs::path stored;
    };
    const std::optional<fs::path> none;
    const fs::path h = "/home/me";
    const fs::path w = "/work/here";
    // The pairs with and without `w` show that cleaning happens only when the path is made
    // absolute. For "~//cards/./x/" the separators after "~" are skipped, home is joined to give
    // "/home/me/cards/./x/", the working directory drops out because that is absolute, and the
    // cleaning leaves "/home/me/cards/x".
    const Case kCases[] = {
        {"saves", h, w, "/work/here/saves"},
        {"saves", h, none, "saves"},
        {"./saves/./x/", h, w, "/work/here/saves/x"},
        {"./saves/", h, none, "./saves/"},
        {"a//b", none, w, "/work/here/a/b"},
        {".", h, w, "/work/here"},
        {"../up/../x", h, w, "/work/here/../up/../x"},
        {"/abs/./cards//", h, w, "/abs/cards"},
        {"/abs/./cards/", h, none, "/abs/./cards/"},
        {"/", h, w, "/"},
        {"~", h, w, "/home/me"},
        {"~", h, none, "/home/me"},
        {"~/cards", h, w, "/home/me/cards"},
        {"~/cards", h, none, "/home/me/cards"},
        {"~//cards/./x/", h, w, "/home/me/cards/x"},
        {"~/", h, none, "/home/me"},
        {"~/cards", none, w, "/work/here/~/cards"},
        {"~/cards", none, none, "~/cards"},
        {"~user/cards", h, w, "/work/here/~user/cards"},
        {"a~/cards", h, none, "a~/cards"},
        {"~\\cards", h, none, "~\\cards"},  // a backslash is a name's byte here
        {"saves", h, fs::path("/"), "/saves"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.typed) + (c.working_dir ? " (base)" : " (working directory)"));
        // Path equality ignores repeated separators, so "/work/here/a//b" would equal
        // "/work/here/a/b". The native strings show whether they were really dropped.
        EXPECT_EQ(saves_dir_to_store(c.typed, c.home, c.working_dir).native(), c.stored.native());
    }
}

// Runs each test in a fresh temporary directory, with HOME and
// XDG_CONFIG_HOME pointed into it, and puts the environment and the working
// directory back afterwards, so the real user's configuration is never read
// or written.
class ConfigFiles : public ::testing::Test {
  protected:
    // The old state is saved before anything is changed, and the variables are stored in the order
    // of this list: TearDown takes HOME from index 0 and XDG_CONFIG_HOME from index 1.
    void SetUp() override {
        saved_cwd_ = fs::current_path();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = ::getenv(name);
            // An unset variable is kept apart from an empty one, since HOME="" gives a base and an
            // unset HOME does not.
            saved_env_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        fs::create_directories(root_ / "work");
        fs::create_directories(root_ / "home");
        fs::current_path(root_ / "work");
        set_env("HOME", (root_ / "home").string());
        // A value inherited from the user's shell would take precedence over HOME and lead the
        // tests to the real configuration.
        set_env("XDG_CONFIG_HOME", std::nullopt);
    }

    void TearDown() override {
        // The process leaves the temporary directory first; the fixture's members, temp_ among
        // them, are destroyed only after TearDown.
        fs::current_path(saved_cwd_);
        set_env("HOME", saved_env_[0]);
        set_env("XDG_CONFIG_HOME", saved_env_[1]);
    }

    // Passing nullopt removes the variable, while an empty string sets it to empty; the code under
    // test treats the two differently for HOME.
    static void set_env(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    // Parent directories are made on demand, so a test can write home_config() although SetUp
    // creates no ".config".
    static void write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        test::write_file(path, content);
    }

    static std::string read(const fs::path& path) { return test::read_text(path); }

    // The path expected while HOME is as SetUp left it and XDG_CONFIG_HOME is unset. It does not
    // follow later changes to either variable.
    fs::path home_config() const { return root_ / "home" / ".config" / "quorvixsavedir"; }
    fs::path work_setting() const { return root_ / "work" / ".quorvixsavedir"; }

    test::TempDir temp_;
    // Refers to the path inside temp_, so temp_ must stay declared before it.
    const fs::path& root_ = temp_.path();

  private:
    fs::path saved_cwd_;
    std::vector<std::optional<std::string>> saved_env_;
};

TEST_F(ConfigFiles, ConfigBaseFromTheEnvironment) {
    const std::string home = (root_ / "home").string();
    struct Case {
        const char* name;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string base;
    };
    // An XDG_CONFIG_HOME that is blank, empty or not UTF-8 counts as unset and HOME takes over. An
    // empty HOME is still accepted: "" joined with ".config" gives the relative ".config".
    const Case kCases[] = {
        {"XDG used untrimmed", " /x/cfg ", home, " /x/cfg "},
        {"XDG with trailing slash", "/x/cfg/", home, "/x/cfg/"},
        {"XDG blank falls back to HOME", " \t\xE3\x80\x80", home, home + "/.config"},
        {"XDG empty falls back to HOME", "", home, home + "/.config"},
        {"XDG not UTF-8 falls back to HOME", "/x/\xFF", home, home + "/.config"},
        {"XDG unset", std::nullopt, home, home + "/.config"},
        {"empty HOME gives a relative base", std::nullopt, "", ".config"},
        {"HOME used untrimmed", std::nullopt, " h", " h/.config"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        set_env("XDG_CONFIG_HOME", c.xdg);
        set_env("HOME", c.home);
        auto base = resolve_config_dir();
        ASSERT_TRUE(base.has_value()) << base.error().report();
        // The native string is compared to show that spaces and the trailing slash come through
        // unchanged.
        EXPECT_EQ(base->native(), c.base);
        auto file = config_path();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(*file, fs::path(c.base) / "quorvixsavedir");
    }
}

TEST_F(ConfigFiles, NoConfigBaseWithoutAUsableHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        const char* cause;
    };
    // In the second case the blank XDG_CONFIG_HOME is passed over, so the cause reported is that
    // of the missing HOME.
    const Case kCases[] = {
        {std::nullopt, std::nullopt, "environment variable not found"},
        {"   ", std::nullopt, "environment variable not found"},
        {std::nullopt, "/home/\xC3", "environment variable was not valid unicode"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cause);
        set_env("XDG_CONFIG_HOME", c.xdg);
        set_env("HOME", c.home);
        auto base = resolve_config_dir();
        ASSERT_FALSE(base.has_value());
        EXPECT_EQ(base.error().lines(), (std::vector<std::string>{"HOME is not set", c.cause}));
        // The file's path depends on the base, so the failure must carry through.
        EXPECT_FALSE(config_path().has_value());
    }
}

TEST_F(ConfigFiles, LoadFromMissingFileIsNoSetting) {
    auto missing = load_saved_dir_from(root_ / "nothing");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, std::nullopt);
    // With several parents missing the system still reports ENOENT, which counts as no setting
    // just like a missing file.
    auto missing_dir = load_saved_dir_from(root_ / "no" / "such" / "dir" / "file");
    ASSERT_TRUE(missing_dir.has_value());
    EXPECT_EQ(*missing_dir, std::nullopt);
}

TEST_F(ConfigFiles, LoadReadsTheFirstLine) {
    write(root_ / "s", "  saves dir \r\n/other\n");
    auto dir = load_saved_dir_from(root_ / "s");
    ASSERT_TRUE(dir.has_value());
    // The inner space stays, while the outer spaces, the CR and the second line are gone.
    EXPECT_EQ(*dir, fs::path("saves dir"));
}

TEST_F(ConfigFiles, LoadFailsOnBadContentOrADirectory) {
    write(root_ / "bad", "/saves\xFF\n");
    fs::create_directories(root_ / "dir");
    struct Case {
        fs::path file;
        const char* cause;
    };
    // The two cases fail at different steps: the first file is read and its content refused, while
    // the directory already fails in the read with the system's own error.
    const Case kCases[] = {
        {root_ / "bad", "stream did not contain valid UTF-8"},
        {root_ / "dir", "Is a directory"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.cause);
        auto dir = load_saved_dir_from(c.file);
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error().lines(),
                  (std::vector<std::string>{"reading " + c.file.string(), c.cause}));
    }
}

// Only the first 65536 bytes of a setting file are read: the first line must
// end within them, and a character they cut after it is no fault.
TEST_F(ConfigFiles, LoadReadsOnlyTheStartOfALongFile) {
    const std::size_t limit = kSettingReadLimit;
    const std::string line = "saves\n";
    // Two-byte characters from an odd offset, so that the limit falls
    // between the two bytes of one.
    std::string cut_character = line + "x";
    while (cut_character.size() < limit + 10) cut_character += "\xC3\xA9";
    // Checks the setup itself. "saves\n" and "x" take 7 bytes, so two-byte characters start at
    // offsets 7, 9 and so on up to 65535, the last byte that is read; its second byte lies at
    // 65536, just outside.
    ASSERT_EQ(static_cast<unsigned char>(cut_character[limit - 1]), 0xC3);
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> setting;  // nothing: the read fails
        const char* cause;
    };
    // A line of exactly 65536 bytes is the whole file, so nothing is cut and no line feed is
    // needed. In the last case 6 bytes of line and 65529 of filler put 0xFF at offset 65535, the
    // last byte read. Unlike the 0xC3 above, it cannot begin a character, so the cut does not
    // excuse it.
    const Case kCases[] = {
        {"a first line of exactly the limit", std::string(limit, 'a'), std::string(limit, 'a'), ""},
        {"a first line one byte longer", std::string(limit + 1, 'a'), std::nullopt,
         "first line longer than 65536 bytes"},
        {"a character cut by the limit", cut_character, "saves", ""},
        {"bad bytes past the limit are unread", line + std::string(limit, 'x') + "\xFF", "saves",
         ""},
        {"bad bytes within the limit", line + "\xFF" + std::string(limit, 'x'), std::nullopt,
         "stream did not contain valid UTF-8"},
        {"a cut that is no character's start",
         line + std::string(limit - line.size() - 1, 'x') + "\xFF\x80", std::nullopt,
         "stream did not contain valid UTF-8"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        write(root_ / "s", c.content);
        auto dir = load_saved_dir_from(root_ / "s");
        // `cause` is compared only for cases without a setting; the empty ones are placeholders.
        if (!c.setting) {
            ASSERT_FALSE(dir.has_value());
            EXPECT_EQ(dir.error().lines(),
                      (std::vector<std::string>{"reading " + (root_ / "s").string(), c.cause}));
            continue;
        }
        ASSERT_TRUE(dir.has_value()) << dir.error().report();
        EXPECT_EQ(*dir, fs::path(*c.setting));
    }

    // A file of gigabytes, most of it a hole, reads as its first line.
    write(root_ / "huge", line);
    // Growing the file leaves its new part unwritten, so the test needs little disk space, while
    // reading it whole would take 8 GiB of memory.
    fs::resize_file(root_ / "huge", std::uintmax_t{8} << 30);
    auto dir = load_saved_dir_from(root_ / "huge");
    ASSERT_TRUE(dir.has_value()) << dir.error().report();
    EXPECT_EQ(*dir, fs::path("saves"));
}

// Only a regular file is read; a FIFO is not even waited on for a writer.
TEST_F(ConfigFiles, LoadRefusesWhatIsNotARegularFile) {
    // No writer ever opens this FIFO, so an ordinary blocking open would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
    for (const fs::path& file : {root_ / "fifo", fs::path("/dev/null")}) {
        SCOPED_TRACE(file.string());
        auto dir = load_saved_dir_from(file);
        ASSERT_FALSE(dir.has_value());
        EXPECT_EQ(dir.error().lines(),
                  (std::vector<std::string>{"reading " + file.string(), "not a regular file"}));
    }
    // A link is followed to what it names.
    write(root_ / "real", "saves\n");
    // The type that counts is that of the link's target, so a setting kept elsewhere and linked
    // into place still loads.
    fs::create_symlink(root_ / "real", root_ / "link");
    auto dir = load_saved_dir_from(root_ / "link");
    ASSERT_TRUE(dir.has_value()) << dir.error().report();
    EXPECT_EQ(*dir, fs::path("saves"));
}

TEST_F(ConfigFiles, WorkingDirectorySettingWins) {
    // Both files hold a valid setting, so the result shows precedence and not a fallback.
    write(work_setting(), "/from/work\n");
    write(home_config(), "/from/config\n");
    auto dir = load_saved_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error().report();
    EXPECT_EQ(*dir, fs::path("/from/work"));
}

// The setting in effect comes with the file that holds it.
TEST_F(ConfigFiles, FindNamesTheFileTheSettingCameFrom) {
    // Neither file exists yet: success with an empty optional, not an error.
    auto found = find_saved_dir();
    ASSERT_TRUE(found.has_value()) << found.error().report();
    EXPECT_EQ(*found, std::nullopt);

    write(home_config(), "/from/config\n");
    found = find_saved_dir();
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->dir, fs::path("/from/config"));
    EXPECT_EQ((*found)->file, home_config());

    write(work_setting(), " \n/ignored\n");  // blank: no setting of its own
    found = find_saved_dir();
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->file, home_config());

    write(work_setting(), "/from/work\n");
    found = find_saved_dir();
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->dir, fs::path("/from/work"));
    // The file's path is built from the system's working directory, which may spell the temporary
    // directory differently if a link leads to it. home_config() needs no such care, as HOME was
    // set from the same root_.
    EXPECT_EQ(fs::weakly_canonical((*found)->file), fs::weakly_canonical(work_setting()));
}

TEST_F(ConfigFiles, ConfigSettingUsedWhenTheWorkingDirectoryOneIsUnusable) {
    write(home_config(), "/from/config\n");
    struct Case {
        const char* name;
        std::optional<std::string> work_content;  // nothing: a directory stands there
    };
    // An empty string stands for writing no file at all, and nullopt for making a directory under
    // that name.
    const Case kCases[] = {
        {"missing", ""},
        {"blank", " \n/ignored\n"},
        {"not UTF-8",
         "/from/\xC0\xAF"
         "work\n"},
        {"a directory", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a file or a directory here, and remove_all clears either;
        // it also accepts a name that does not exist.
        fs::remove_all(work_setting());
        if (!c.work_content) {
            fs::create_directories(work_setting());
        } else if (!c.work_content->empty()) {
            write(work_setting(), *c.work_content);
        }
        auto dir = load_saved_dir();
        ASSERT_TRUE(dir.has_value()) << dir.error().report();
        EXPECT_EQ(*dir, fs::path("/from/config"));
    }
}

TEST_F(ConfigFiles, BrokenConfigSettingFailsEvenBesideAWorkingDirectoryOne) {
    write(work_setting(), "/from/work\n");
    // The byte 0xFE occurs nowhere in valid UTF-8. The good working-directory setting would win,
    // yet the lookup must still fail.
    write(home_config(), "\xFE/from/config\n");
    auto dir = load_saved_dir();
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().lines(),
              (std::vector<std::string>{"reading " + home_config().string(),
                                        "stream did not contain valid UTF-8"}));

    // The file has to go before a directory can take its name. This second fault comes from the
    // read itself instead of the content check.
    fs::remove(home_config());
    fs::create_directories(home_config());
    dir = load_saved_dir();
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().message(), "reading " + home_config().string());
}

TEST_F(ConfigFiles, NothingConfigured) {
    auto dir = load_saved_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error().report();
    EXPECT_EQ(*dir, std::nullopt);
}

TEST_F(ConfigFiles, WithoutConfigBaseOnlyTheWorkingDirectoryIsRead) {
    // SetUp already left XDG_CONFIG_HOME unset, so removing HOME leaves no base at all.
    set_env("HOME", std::nullopt);
    write(home_config(), "/from/config\n");
    auto dir = load_saved_dir();
    ASSERT_TRUE(dir.has_value());
    // The file written under the old home is still there, but nothing leads to it any more.
    EXPECT_EQ(*dir, std::nullopt);

    write(work_setting(), "/from/work\n");
    dir = load_saved_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, fs::path("/from/work"));
}

TEST_F(ConfigFiles, AnswerIsMadeAbsoluteOnlyForTheConfigurationBase) {
    // Taken from the process, as the code under test does, so both sides spell the directory
    // alike.
    const fs::path work = fs::current_path();
    auto stored = saves_dir_for_answer("cards/");
    ASSERT_TRUE(stored.has_value()) << stored.error().report();
    EXPECT_EQ(*stored, work / "cards");
    stored = saves_dir_for_answer("~/cards");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, root_ / "home" / "cards");

    // Now there is neither a base nor a home, so the trailing slash and the "~" are both kept.
    set_env("HOME", std::nullopt);
    stored = saves_dir_for_answer("cards/");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, fs::path("cards/"));
    stored = saves_dir_for_answer("~/cards");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, fs::path("~/cards"));

    // A base from XDG_CONFIG_HOME alone: absolute, and "~" stays a name.
    set_env("XDG_CONFIG_HOME", (root_ / "xdg").string());
    stored = saves_dir_for_answer("~/cards");
    ASSERT_TRUE(stored.has_value());
    // A base makes the answer absolute, but without HOME nothing expands "~", so it becomes a
    // directory name below the working directory.
    EXPECT_EQ(*stored, work / "~" / "cards");
}

TEST_F(ConfigFiles, SaveCreatesTheBaseAndWritesOneLine) {
    const fs::path base = root_ / "xdg" / "nested";
    // Neither "xdg" nor "nested" exists yet, so the save has to create both levels.
    set_env("XDG_CONFIG_HOME", base.string() + "/");
    auto file = save_dir_config("my cards");
    ASSERT_TRUE(file.has_value()) << file.error().report();
    EXPECT_EQ(file->file, base / "quorvixsavedir");
    EXPECT_EQ(read(file->file), "my cards\n");
    EXPECT_EQ(file->warnings, std::vector<std::string>{});
    // With a base the setting goes to one place only; a second copy in the working directory would
    // win every later lookup made there.
    EXPECT_FALSE(fs::exists(work_setting()));

    // Replaces an existing setting, and reads back as stored.
    file = save_dir_config("c");
    ASSERT_TRUE(file.has_value());
    // The new line is shorter than "my cards\n", so any remainder of the old content would show up
    // here.
    EXPECT_EQ(read(file->file), "c\n");
    auto dir = load_saved_dir();
    ASSERT_TRUE(dir.has_value());
    // save_dir_config writes the path it is given: a relative "c" stays relative, as making it
    // absolute is the work of saves_dir_for_answer.
    EXPECT_EQ(*dir, fs::path("c"));
}

TEST_F(ConfigFiles, SaveWithoutConfigBaseWritesInTheWorkingDirectory) {
    set_env("HOME", std::nullopt);
    auto file = save_dir_config("/saves");
    ASSERT_TRUE(file.has_value()) << file.error().report();
    // The path returned must name the file really written, and without a base that is the one in
    // the working directory.
    EXPECT_EQ(file->file, work_setting());
    EXPECT_EQ(read(work_setting()), "/saves\n");
}

// The setting's name is replaced, never followed: a link there does not
// send the line into another file.
TEST_F(ConfigFiles, SaveReplacesALinkAtTheSettingsName) {
    set_env("HOME", std::nullopt);
    write(root_ / "victim", "keep me\n");
    // The link has a real target, so writing through it would succeed and change "victim"; only
    // the checks below can tell the difference.
    fs::create_symlink(root_ / "victim", work_setting());
    auto file = save_dir_config("/saves");
    ASSERT_TRUE(file.has_value()) << file.error().report();
    EXPECT_FALSE(fs::is_symlink(work_setting()));
    EXPECT_EQ(read(work_setting()), "/saves\n");
    EXPECT_EQ(read(root_ / "victim"), "keep me\n");
}

TEST_F(ConfigFiles, SaveReportsWhatFailed) {
    // A regular file where the base's parent should be.
    write(root_ / "file", "x");
    // "file" is a regular file, so no directory can be made below it and the save stops before any
    // setting is written.
    set_env("XDG_CONFIG_HOME", (root_ / "file" / "cfg").string());
    auto file = save_dir_config("/saves");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().lines(),
              (std::vector<std::string>{"creating " + (root_ / "file" / "cfg").string(),
                                        "Not a directory"}));

    // A directory where the setting file should be.
    set_env("XDG_CONFIG_HOME", (root_ / "cfg").string());
    // The base exists and the temporary file can be written; the failure comes at the last step,
    // when it should take the name of a directory.
    fs::create_directories(root_ / "cfg" / "quorvixsavedir");
    file = save_dir_config("/saves");
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().lines(),
              (std::vector<std::string>{"writing " + (root_ / "cfg" / "quorvixsavedir").string(),
                                        "failed to persist temporary file: Is a directory",
                                        "Is a directory"}));

    // The temporary file cannot be made beside the setting.
    set_env("XDG_CONFIG_HOME", (root_ / "ro").string());
    quorvix::testing::FaultyEnv env;
    // Only the creation of the temporary file is made to fail. The base directory is created
    // before it, which is why the first line says "writing" and not "creating" the base.
    env.fail_next(quorvix::testing::Op::CreateUnnamed, EROFS);
    file = save_dir_config("/saves", env);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().lines(),
              (std::vector<std::string>{
                  "writing " + (root_ / "ro" / "quorvixsavedir").string(),
                  "creating temporary setting file",
                  "Read-only file system at path \"" + (root_ / "ro").string() + "\"",
                  "Read-only file system"}));
}

}  // namespace
}  // namespace quorvix::install
