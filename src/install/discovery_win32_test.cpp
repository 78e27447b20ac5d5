#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/discovery.h"
#include "os.h"
#include "testing/temp_dir.h"
#include "testing/win32_files.h"

namespace quorvix::install {
namespace {

using test::TempDir;
using win32_test::write_bytes;

std::vector<std::wstring> names_of(const std::vector<std::filesystem::path>& cards) {
    std::vector<std::wstring> out;
    for (const auto& card : cards) out.push_back(card.filename().native());
    return out;
}

TEST(FindCardFilesWindows, SortsWideNamesByCodePoint) {
    TempDir dir;
    // U+1D11E is a surrogate pair (D834 DD1E) in UTF-16, so it would sort
    // before U+FF21 by code unit; by code point it comes last.
    for (const wchar_t* name :
         {L"b.srm", L"A.srm", L"c.SRM", L"\u30AB\u30FC\u30C9.srm", L"\xD834\xDD1E.srm",
          L"\uFF21.srm", L"c.mcd", L"e.srm.quorvix-bak"}) {
        ASSERT_TRUE(write_bytes(dir / name, "x"));
    }
    ASSERT_TRUE(CreateDirectoryW((dir / L"d.srm").c_str(), nullptr));
    auto cards = find_card_files(dir.path(), Emulator::RetroArch);
    ASSERT_TRUE(cards.has_value()) << cards.error().report();
    EXPECT_EQ(names_of(*cards),
              (std::vector<std::wstring>{L"A.srm", L"b.srm", L"c.SRM", L"\u30AB\u30FC\u30C9.srm",
                                         L"\uFF21.srm", L"\xD834\xDD1E.srm"}));
    EXPECT_EQ(cards->front(), dir / L"A.srm");

    // A typed Windows path matches by its stem.
    auto match =
        find_match_by_name(os::to_path("C:\\x\\\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89.gme"), *cards);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->filename().native(), L"\u30AB\u30FC\u30C9.srm");
}

TEST(FindCardFilesWindows, MissingDirectoryIsAReadingError) {
    TempDir dir;
    auto cards = find_card_files(dir / L"gone", Emulator::DuckStation);
    ASSERT_FALSE(cards.has_value());
    EXPECT_EQ(cards.error().message(), "reading " + os::path_string(dir / L"gone"));
}

}  // namespace
}  // namespace quorvix::install
