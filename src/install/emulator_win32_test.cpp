/*
 * Checks detection and card naming on Windows paths, where a backslash separates components and
 * native paths are wide strings. Both tests call the same functions as on other systems; only the
 * inputs and the expected separators differ.
 */
#include <gtest/gtest.h>

#include "install/emulator.h"
#include "os.h"

namespace quorvix::install {
namespace {

TEST(DetectEmulatorWindows, ComponentsOfWindowsPaths) {
    struct Case {
        const wchar_t* dir;
        Emulator emu;
    };
    // Root names such as "D:" are components of their own, so "C:memcards" splits into "C:" and
    // "memcards" and still matches.
    static const Case kCases[] = {
        {L"D:\\Emulators\\DuckStation\\memcards", Emulator::DuckStation},
        {L"D:\\emu\\MEMCARDS", Emulator::DuckStation},
        {L"D:/emu/memcards/", Emulator::DuckStation},
        {L"d:\\emu\\DuckStation", Emulator::DuckStation},
        {L"C:memcards", Emulator::DuckStation},  // drive-relative
        {L"\\\\nas\\games\\duckstation\\cards", Emulator::DuckStation},
        {L"D:\\Emulators\\RetroArch\\saves", Emulator::RetroArch},
        {L"D:\\duckstation-1.0\\cards", Emulator::RetroArch},
        {L"D:\\emu\\memcards.old", Emulator::RetroArch},
        {L".", Emulator::RetroArch},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(os::path_string(c.dir));
        EXPECT_EQ(detect_emulator(c.dir), c.emu);
    }
}

TEST(NewCardPathWindows, JoinsWithABackslashAndKeepsTheName) {
    // Only the stem of the source is used; its directory and its .srm extension must leave no
    // trace in the result.
    auto ds = new_card_path(L"C:\\cards\\Sample Quest (USA)_2.srm", L"D:\\emu\\memcards",
                            Emulator::DuckStation);
    ASSERT_TRUE(ds.has_value()) << ds.error().report();
    EXPECT_EQ(ds->native(), L"D:\\emu\\memcards\\Sample Quest (USA)_2.mcd");

    // サンプル (JPN).gme, given with forward slashes.
    auto ra = new_card_path(os::to_path("C:/cards/\xE3\x82\xB5\xE3\x83\xB3\xE3\x83\x97\xE3\x83\xAB "
                                        "(JPN).gme"),
                            L"D:\\RetroArch\\saves", Emulator::RetroArch);
    ASSERT_TRUE(ra.has_value()) << ra.error().report();
    // The forward slashes belonged to the source, so the join still uses a backslash, and the
    // Japanese name must survive the trip through UTF-8.
    EXPECT_EQ(ra->native(), L"D:\\RetroArch\\saves\\\u30B5\u30F3\u30D7\u30EB (JPN).srm");
}

}  // namespace
}  // namespace quorvix::install
