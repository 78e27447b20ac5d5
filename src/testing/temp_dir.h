#pragma once

// What tests that touch files share, on every platform: a fresh directory of
// their own, and a few lines to put bytes in a file and read them back.
// Everything goes through std::filesystem and the standard streams; a
// failure throws, which fails the test that met it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvix::test {

namespace fs = std::filesystem;

// A new empty directory in the system's temporary directory, readable and
// writable by its owner alone (as mkdtemp makes it). It is removed with
// everything in it when the object goes away: files without write permission
// (which Windows refuses to delete) and directories without any permission
// included; symbolic links are removed, never followed.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] fs::path operator/(const fs::path& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Makes `dir` the current directory for the life of the object.
class InDirectory {
  public:
    explicit InDirectory(const fs::path& dir);
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    ~InDirectory();

  private:
    fs::path saved_;
};

// Creates or replaces the file `path` (its directory must exist) holding
// exactly `content`.
void write_file(const fs::path& path, std::span<const std::uint8_t> content);
void write_file(const fs::path& path, std::string_view content);

// A file's whole content; empty when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> read_file(const fs::path& path);
[[nodiscard]] std::string read_text(const fs::path& path);

}  // namespace quorvix::test
