#pragma once

// The fixture of the tests of safe writes: a temporary directory, fixed or
// counting temporary names, and either kind of temporary file, all through
// a faulting Env (env_) that the tests pass to the writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"
#include "os.h"
#include "safe_file.h"
#include "testing/faulty_env.h"
#include "testing/temp_dir.h"

namespace quorvix::test {

using Lines = std::vector<std::string>;
using quorvix::testing::Op;

inline const Bytes kOld = {'o', 'l', 'd'};
inline const Bytes kNew(131072, 0x5A);
// With every random byte 0, each temporary name is ".quorvix-tmp-AAAAAA".
// How far the tests' files are read again before a rename: past all of them.
inline constexpr std::size_t kReadBound = std::size_t{1} << 20;
inline constexpr const char* kFixedTemp = ".quorvix-tmp-AAAAAA";

// How the temporary files are made: without a name, as where the file system
// can (and the default here), or under a name, as where it cannot.
enum class Temps { Unnamed, Named };

class SafeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        old_umask_ = ::umask(022);
        arm();
    }

    // Fixed temporary names and, for named ones, the file system's refusal
    // of unnamed files for every file the test writes.
    void arm() {
        fixed_names();
        if (temps_ == Temps::Named) env_.fail_next(Op::CreateUnnamed, EOPNOTSUPP, 1'000'000);
    }

    void TearDown() override {
        env_.reset();
        ::umask(old_umask_);
    }

    void fixed_names() {
        env_.set_random_source([](std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), std::uint8_t{0});
        });
    }

    // Names that differ from each other, for tests with several temporary
    // files at once: ".quorvix-tmp-AAAAAA", then "BBBBBB", "CCCCCC", ...
    void counting_names() {
        env_.set_random_source([n = std::uint8_t{0}](std::span<std::uint8_t> out) mutable {
            std::fill(out.begin(), out.end(), n++);
        });
    }

    [[nodiscard]] fs::path at(const std::string& name) const { return dir_ / name; }

    [[nodiscard]] bool named() const { return temps_ == Temps::Named; }

    // The temporary file as the error messages quote it: by its name, or by
    // its directory while it has none.
    [[nodiscard]] std::string quoted_temp(const fs::path& dir,
                                          const char* name = kFixedTemp) const {
        return "\"" + (named() ? dir / name : dir).string() + "\"";
    }

    // The operation that creates the temporary file.
    [[nodiscard]] Op create_op() const { return named() ? Op::CreateExclusive : Op::CreateUnnamed; }

    // The operation that moves a new file into place, refusing to replace.
    [[nodiscard]] Op noreplace_op() const {
        return named() ? Op::RenameNoReplace : Op::LinkUnnamed;
    }

    static void put(const fs::path& p, const Bytes& content) { test::write_file(p, content); }

    static Bytes get(const fs::path& p) { return test::read_file(p); }

    static unsigned mode_of(const fs::path& p) {
        struct stat st{};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777u;
    }

    // Names in `dir` beginning with the temporary files' prefix.
    static std::vector<std::string> temps_in(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (name.starts_with(kTempPrefix)) out.push_back(name);
        }
        return out;
    }

    quorvix::testing::FaultyEnv env_;
    test::TempDir temp_;
    const fs::path& dir_ = temp_.path();
    mode_t old_umask_ = 0;
    Temps temps_ = Temps::Unnamed;
};

// The tests that hold for either kind of temporary file, run with each.
class EitherTemps : public SafeFileTest, public ::testing::WithParamInterface<Temps> {
  protected:
    void SetUp() override {
        temps_ = GetParam();
        SafeFileTest::SetUp();
        if (!named() && !os::system_env().create_unnamed(dir_)) {
            GTEST_SKIP() << "this file system makes no file without a name";
        }
    }
};

}  // namespace quorvix::test
