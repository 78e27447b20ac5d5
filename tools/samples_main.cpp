// quorvix-samples: writes example card files made by the project's own card
// builder.
//
//   quorvix-samples DIR                   the sample cards of samples/
//   quorvix-samples --random N DIR SEED   N random valid cards (benchmarks)
//
// A developer tool, not part of the program: it writes plain files with the
// standard library and overwrites what is there.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "os.h"
#include "samples.h"

namespace {

namespace fs = std::filesystem;
using quorvix::samples::SampleFile;

constexpr char kUsage[] =
    "usage: quorvix-samples DIR\n"
    "       quorvix-samples --random N DIR SEED\n";

template <class T>
bool parse_number(std::string_view text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int write_files(const fs::path& dir, const std::vector<SampleFile>& files) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "quorvix-samples: creating %s: %s\n",
                     quorvix::os::path_string(dir).c_str(), ec.message().c_str());
        return 1;
    }
    for (const SampleFile& file : files) {
        const fs::path path = dir / file.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.content.data()),
                  static_cast<std::streamsize>(file.content.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "quorvix-samples: writing %s failed\n",
                         quorvix::os::path_string(path).c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && !args[0].starts_with('-')) {
        return write_files(args[0], quorvix::samples::sample_files());
    }
    std::size_t count = 0;
    std::uint64_t seed = 0;
    if (args.size() == 4 && args[0] == "--random" && parse_number(args[1], count) &&
        parse_number(args[3], seed)) {
        return write_files(args[2], quorvix::samples::random_files(count, seed));
    }
    std::fputs(kUsage, stderr);
    return 2;
}
