// quorvix-samples: writes example card files made by the project's own card
// builder.
//
//   quorvix-samples DIR                   the sample cards of samples/
//   quorvix-samples --damaged DIR         cards damaged as real cards are
//   quorvix-samples --random N DIR SEED   N random valid cards (benchmarks)
//   quorvix-samples --full N DIR SEED     N full cards: 15 saves, 64-byte
//                                         Shift_JIS titles (benchmarks)
//   quorvix-samples --formats DIR         one file of every card and save format
//   quorvix-samples --export-fixtures DIR the cards of the export tests
//
// A developer tool, not part of the program; it writes each card through the
// program's own safe replacement and overwrites what is there.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os.h"
#include "safe_file.h"
#include "testing/samples.h"

namespace {

namespace fs = std::filesystem;
using quorvix::samples::SampleFile;

constexpr char kUsage[] =
    "usage: quorvix-samples DIR\n"
    "       quorvix-samples --damaged DIR\n"
    "       quorvix-samples --formats DIR\n"
    "       quorvix-samples --export-fixtures DIR\n"
    "       quorvix-samples --random N DIR SEED   (N at most 10000)\n"
    "       quorvix-samples --full N DIR SEED     (N at most 10000)\n";

// The random cards are made in memory before any is written (128 KiB each),
// and their names have four digits.
constexpr std::size_t kMaxRandomCards = 10000;

template <class T>
bool parse_number(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int write_files(const fs::path& dir, const std::vector<SampleFile>& files) {
    if (auto made = quorvix::os::create_directories(dir); !made) {
        std::fprintf(stderr, "quorvix-samples: creating %s: %s\n",
                     quorvix::os::path_string(dir).c_str(), made.error().text().c_str());
        return 1;
    }
    for (const SampleFile& file : files) {
        auto written = quorvix::write_temp_then_persist(
            dir / quorvix::os::to_path(file.name), file.content, "creating temporary card file",
            quorvix::Replacing::anything());
        if (!written) {
            std::fprintf(stderr, "quorvix-samples: %s\n", written.error().report().c_str());
            return 1;
        }
        for (const std::string& warning : *written)
            std::fprintf(stderr, "quorvix-samples: warning: %s\n", warning.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && !args[0].starts_with('-')) {
        return write_files(args[0], quorvix::samples::sample_files());
    }
    if (args.size() == 2 && args[0] == "--damaged") {
        return write_files(args[1], quorvix::samples::damaged_files());
    }
    if (args.size() == 2 && args[0] == "--formats") {
        return write_files(args[1], quorvix::samples::format_files());
    }
    if (args.size() == 2 && args[0] == "--export-fixtures") {
        return write_files(args[1], quorvix::samples::export_fixtures());
    }
    std::size_t count = 0;
    std::uint64_t seed = 0;
    if (args.size() == 4 && (args[0] == "--random" || args[0] == "--full") &&
        parse_number(args[1], count) && count <= kMaxRandomCards && parse_number(args[3], seed)) {
        return write_files(args[2], args[0] == "--random"
                                        ? quorvix::samples::random_files(count, seed)
                                        : quorvix::samples::full_files(count, seed));
    }
    std::fputs(kUsage, stderr);
    return 2;
}
