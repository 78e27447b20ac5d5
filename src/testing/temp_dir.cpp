#include "testing/temp_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace quorvix::test {

namespace {

// A name no other test, running now or earlier, is likely to have taken;
// the directory's creation tells for sure.
std::string fresh_name() {
    static std::random_device device;
    const std::uint64_t random = (std::uint64_t{device()} << 32) | device();
    return fmt::format("quorvix-test-{:016x}", random);
}

}  // namespace

TempDir::TempDir() {
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        path_ = base / fresh_name();
        if (fs::create_directory(path_)) break;
    }
    fs::permissions(path_, fs::perms::owner_all);
}

TempDir::~TempDir() {
    // Permissions first: a directory the test closed cannot be emptied, and a
    // read-only file cannot be deleted on Windows. A directory is opened up
    // before the walk goes into it.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec || fs::is_symlink(status)) continue;
        const fs::perms wanted =
            fs::is_directory(status) ? fs::perms::owner_all : fs::perms::owner_write;
        fs::permissions(it->path(), wanted, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

InDirectory::InDirectory(const fs::path& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
}

InDirectory::~InDirectory() {
    std::error_code ec;
    fs::current_path(saved_, ec);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) {
        throw fs::filesystem_error("cannot write the file", path,
                                   std::make_error_code(std::errc::io_error));
    }
}

void write_file(const fs::path& path, std::string_view content) {
    write_file(path,
               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace quorvix::test
