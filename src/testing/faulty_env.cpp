/*
 * Stands between the code under test and a real Env, and passes calls on unless a test has armed
 * something. Each operation in Op has one entry in `armed_`, holding a failure with its count and
 * an action to run first. The wrappers of those operations ask injected() before touching the
 * target, so an injected failure leaves the file system as it was. Random bytes have a separate
 * switch, the source set by the test.
 */
#include "testing/faulty_env.h"

#include <utility>

namespace quorvix::testing {

namespace {

// The unexpected value converts to a std::expected of any value type with this error, so one
// helper serves all the wrappers.
std::unexpected<os::OsError> failure(int errnum) { return std::unexpected(os::OsError{errnum}); }

}  // namespace

// Replaces an earlier failure of the same operation instead of adding to it; an action waiting
// there stays. `errnum` must not be 0, which injected() uses for "go ahead".
void FaultyEnv::fail_next(Op op, int errnum, int times) {
    Armed& a = armed_[static_cast<std::size_t>(op)];
    a.errnum = errnum;
    a.times = times;
}

// There is room for one action per operation: a second one set before the first has run replaces
// it.
void FaultyEnv::run_before(Op op, std::function<void()> action) {
    armed_[static_cast<std::size_t>(op)].before = std::move(action);
}

void FaultyEnv::reset() {
    for (Armed& a : armed_) a = Armed{};
    random_source_ = nullptr;
}

void FaultyEnv::set_random_source(std::function<void(std::span<std::uint8_t>)> source) {
    random_source_ = std::move(source);
}

// Armed with times = 2, it returns `errnum` twice and then 0 until armed again.
int FaultyEnv::injected(Op op) {
    Armed& a = armed_[static_cast<std::size_t>(op)];
    if (a.before) {
        // Taken out first, so that the action may call this operation itself.
        std::function<void()> action = std::exchange(a.before, nullptr);
        action();
    }
    // Read after the action, so a failure the action arms or clears counts for this very call. If
    // the action calls the same operation itself, that inner call uses up an armed failure first.
    if (a.times == 0) return 0;
    --a.times;
    return a.errnum;
}

// The plain lookups, current_umask and create_directories have no Op: they go straight to the
// target and cannot be made to fail here.
std::expected<os::FileHead, os::OsError> FaultyEnv::read_head(const fs::path& path,
                                                              std::size_t limit) {
    return target_.read_head(path, limit);
}

std::expected<os::EntryKind, os::OsError> FaultyEnv::entry_kind(const fs::path& path) {
    return target_.entry_kind(path);
}

std::expected<os::FileStatus, os::OsError> FaultyEnv::followed_status(const fs::path& path) {
    return target_.followed_status(path);
}

bool FaultyEnv::is_directory(const fs::path& path) { return target_.is_directory(path); }

std::expected<fs::path, os::OsError> FaultyEnv::canonical(const fs::path& path) {
    return target_.canonical(path);
}

std::expected<fs::path, os::OsError> FaultyEnv::current_dir() { return target_.current_dir(); }

std::expected<void, os::OsError> FaultyEnv::create_directories(const fs::path& path) {
    return target_.create_directories(path);
}

std::expected<os::EntryStatus, os::OsError> FaultyEnv::entry_status(const fs::path& path) {
    // The pattern of all the wrappers below: a non-zero number returns before the target is
    // called, while 0 falls through to it.
    if (int e = injected(Op::EntryStatus)) return failure(e);
    return target_.entry_status(path);
}

unsigned FaultyEnv::current_umask() { return target_.current_umask(); }

void FaultyEnv::random_bytes(std::span<std::uint8_t> out) {
    if (random_source_) {
        random_source_(out);
    } else {
        target_.random_bytes(out);
    }
}

std::expected<os::File, os::OsError> FaultyEnv::create_exclusive(const fs::path& path) {
    if (int e = injected(Op::CreateExclusive)) return failure(e);
    return target_.create_exclusive(path);
}

// Failing this with EOPNOTSUPP many times over is how SafeFileTest makes the writes use named
// temporary files.
std::expected<os::File, os::OsError> FaultyEnv::open_unnamed(const fs::path& dir) {
    if (int e = injected(Op::CreateUnnamed)) return failure(e);
    return target_.open_unnamed(dir);
}

std::expected<void, os::OsError> FaultyEnv::link_unnamed(const os::File& file, const fs::path& to) {
    if (int e = injected(Op::LinkUnnamed)) return failure(e);
    return target_.link_unnamed(file, to);
}

std::expected<std::size_t, os::OsError> FaultyEnv::write_some(
    const os::File& file, std::span<const std::uint8_t> content) {
    if (int e = injected(Op::Write)) return failure(e);
    return target_.write_some(file, content);
}

std::expected<void, os::OsError> FaultyEnv::sync(const os::File& file) {
    if (int e = injected(Op::Sync)) return failure(e);
    return target_.sync(file);
}

std::expected<void, os::OsError> FaultyEnv::set_mode(const os::File& file, unsigned mode) {
    if (int e = injected(Op::SetMode)) return failure(e);
    return target_.set_mode(file, mode);
}

std::expected<void, os::OsError> FaultyEnv::rename_replacing(const fs::path& from,
                                                             const fs::path& to) {
    if (int e = injected(Op::Rename)) return failure(e);
    return target_.rename_replacing(from, to);
}

// Armed apart from rename_replacing, so a test can refuse this rename and still let a replacing
// one through.
std::expected<void, os::OsError> FaultyEnv::rename_refusing(const fs::path& from,
                                                            const fs::path& to) {
    if (int e = injected(Op::RenameNoReplace)) return failure(e);
    return target_.rename_refusing(from, to);
}

std::expected<void, os::OsError> FaultyEnv::link(const fs::path& from, const fs::path& to) {
    if (int e = injected(Op::Link)) return failure(e);
    return target_.link(from, to);
}

std::expected<void, os::OsError> FaultyEnv::sync_directory(const fs::path& dir) {
    if (int e = injected(Op::SyncDirectory)) return failure(e);
    return target_.sync_directory(dir);
}

std::expected<void, os::OsError> FaultyEnv::remove_file(const fs::path& path) {
    if (int e = injected(Op::Remove)) return failure(e);
    return target_.remove_file(path);
}

std::expected<void, os::OsError> FaultyEnv::remove_directory(const fs::path& path) {
    if (int e = injected(Op::RemoveDirectory)) return failure(e);
    return target_.remove_directory(path);
}

}  // namespace quorvix::testing
