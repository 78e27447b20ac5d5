#pragma once

// An os::Env for the tests of the writes, in the manner of leveldb's
// ErrorEnv: every call goes to the system's, but a test can make single
// calls fail, so that "disk full during the write" is one line:
//
//   env.fail_next(Op::Write, ENOSPC);
//
// The next `times` calls of that operation fail with `errnum` without reaching
// the system; later calls go ahead. Each call of the Env counts once (a
// write_all that needs three writes counts three).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "os.h"

namespace quorvix::testing {

namespace fs = std::filesystem;

// The calls a test can make fail or run an action before.
enum class Op {
    CreateExclusive,  // create_exclusive
    CreateUnnamed,    // open_unnamed (EISDIR, EINVAL count as EOPNOTSUPP)
    Write,            // write_some
    Sync,             // sync
    SetMode,          // set_mode
    Rename,           // rename_replacing
    RenameNoReplace,  // rename_refusing (EINVAL/ENOSYS take the fallback)
    Link,             // link: rename_noreplace's fallback
    LinkUnnamed,      // link_unnamed
    SyncDirectory,    // sync_directory
    Remove,           // remove_file
    RemoveDirectory,  // remove_directory
    EntryStatus,      // entry_status
};

class FaultyEnv final : public os::Env {
  public:
    explicit FaultyEnv(os::Env& target = os::system_env()) : target_(target) {}

    void fail_next(Op op, int errnum, int times = 1);

    // Runs `action` once, just before the next call of `op` goes ahead (and
    // before a failure armed for it is used up), so that a test can play the
    // other program that changes a file while a command runs:
    //
    //   env.run_before(Op::Sync, [&] { put(card, theirs); });
    void run_before(Op op, std::function<void()> action);

    // Disarms every operation, drops the actions of run_before and restores
    // the system's random source.
    void reset();

    // Replaces the source of random_bytes (nullptr restores the system's),
    // so that tests can force temporary-name collisions.
    void set_random_source(std::function<void(std::span<std::uint8_t>)> source);

    std::expected<os::FileHead, os::OsError> read_head(const fs::path& path,
                                                       std::size_t limit) override;
    std::expected<os::EntryKind, os::OsError> entry_kind(const fs::path& path) override;
    std::expected<os::FileStatus, os::OsError> followed_status(const fs::path& path) override;
    bool is_directory(const fs::path& path) override;
    std::expected<fs::path, os::OsError> canonical(const fs::path& path) override;
    std::expected<fs::path, os::OsError> current_dir() override;
    std::expected<void, os::OsError> create_directories(const fs::path& path) override;
    std::expected<os::EntryStatus, os::OsError> entry_status(const fs::path& path) override;
    unsigned current_umask() override;
    void random_bytes(std::span<std::uint8_t> out) override;
    std::expected<os::File, os::OsError> create_exclusive(const fs::path& path) override;
    std::expected<os::File, os::OsError> open_unnamed(const fs::path& dir) override;
    std::expected<void, os::OsError> link_unnamed(const os::File& file,
                                                  const fs::path& to) override;
    std::expected<std::size_t, os::OsError> write_some(
        const os::File& file, std::span<const std::uint8_t> content) override;
    std::expected<void, os::OsError> sync(const os::File& file) override;
    std::expected<void, os::OsError> set_mode(const os::File& file, unsigned mode) override;
    std::expected<void, os::OsError> rename_replacing(const fs::path& from,
                                                      const fs::path& to) override;
    std::expected<void, os::OsError> rename_refusing(const fs::path& from,
                                                     const fs::path& to) override;
    std::expected<void, os::OsError> link(const fs::path& from, const fs::path& to) override;
    std::expected<void, os::OsError> sync_directory(const fs::path& dir) override;
    std::expected<void, os::OsError> remove_file(const fs::path& path) override;
    std::expected<void, os::OsError> remove_directory(const fs::path& path) override;

  private:
    // The error number armed for this call of `op`, or 0 to go ahead, after
    // running the action waiting for it.
    [[nodiscard]] int injected(Op op);

    struct Armed {
        int errnum = 0;
        int times = 0;
        std::function<void()> before;
    };
    static constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::EntryStatus) + 1;

    os::Env& target_;
    std::array<Armed, kOpCount> armed_{};
    std::function<void(std::span<std::uint8_t>)> random_source_;
};

}  // namespace quorvix::testing
