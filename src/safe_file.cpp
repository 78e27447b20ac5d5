#include "safe_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ranges>
#include <utility>
#include <vector>

#include "os.h"
#include "text.h"

namespace quorvix {

namespace {

constexpr std::string_view kNameAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
static_assert(kNameAlphabet.size() == 62);
// Random bytes at or above this are drawn again, so every letter is equally likely.
constexpr std::uint8_t kUnbiasedLimit = 248;  // 4 * 62

constexpr std::string_view kTooManyTemps = "too many temporary files exist";
constexpr std::string_view kWritingTempOutput = "writing temporary output file";
constexpr std::string_view kWritingTempCard = "writing temporary card file";
constexpr std::string_view kCreatingTempCard = "creating temporary card file";
constexpr std::string_view kCreatingTempOutput = "creating temporary output file";
constexpr std::string_view kCreatingTempSetting = "creating temporary setting file";
constexpr unsigned kNewFileMode = 0666;
constexpr unsigned kWriteBits = 0222;
constexpr unsigned kPermissionBits = 0777;

// "{} at path {}" over the system's text: how a temporary file's creation
// or write failure names the file.
Error at_path(const os::OsError& err, const fs::path& path) {
    return err.to_error().context(fmt::format("{} at path {}", err.text(), quoted_path(path)));
}

Error persist_error(const fs::path& target, const os::OsError& err) {
    return err.to_error()
        .context(fmt::format("failed to persist temporary file: {}", err.text()))
        .context(fmt::format("writing {}", display_path(target)));
}

Error without_overwriting_error(const fs::path& target, const os::OsError& err) {
    return err.to_error().context(
        fmt::format("creating {} without overwriting", display_path(target)));
}

Error already_exists(const fs::path& target) {
    return Error(fmt::format("output already exists: {}", display_path(target)));
}

Error changed_meanwhile(const fs::path& target) {
    return Error(
        fmt::format("{} was changed by another program while this command ran; nothing changed",
                    display_path(target)));
}

std::string random_temp_name(os::Env& env) {
    std::string name(kTempPrefix);
    std::array<std::uint8_t, 16> bytes{};
    while (name.size() < kTempPrefix.size() + kTempRandomChars) {
        env.random_bytes(bytes);
        for (std::uint8_t b : bytes) {
            if (b >= kUnbiasedLimit) continue;
            name.push_back(kNameAlphabet[b % kNameAlphabet.size()]);
            if (name.size() == kTempPrefix.size() + kTempRandomChars) break;
        }
    }
    return name;
}

// The temporary file: owns its handle and, when it has one, its name, and
// removes the file unless it has been moved onto the target. A file made
// without a name (os::create_unnamed) vanishes as its handle closes.
class TempFile {
  public:
    TempFile(os::Env& env, fs::path dir, fs::path path, os::File file)
        : env_(&env), dir_(std::move(dir)), path_(std::move(path)), file_(std::move(file)) {}
    TempFile(TempFile&& other) noexcept
        : env_(other.env_),
          dir_(std::move(other.dir_)),
          path_(std::exchange(other.path_, {})),
          file_(std::move(other.file_)) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() { discard(); }

    // The directory it lives in, an absolute path.
    [[nodiscard]] const fs::path& dir() const { return dir_; }
    [[nodiscard]] bool is_named() const { return !path_.empty(); }
    [[nodiscard]] const fs::path& path() const { return path_; }
    // What messages name: the file, or while it has no name its directory.
    [[nodiscard]] const fs::path& shown() const { return is_named() ? path_ : dir_; }
    [[nodiscard]] const os::File& file() const { return file_; }

    // The unnamed file has been given the name `path`.
    void named(fs::path path) { path_ = std::move(path); }

    // Closes and deletes the file now.
    void discard() {
        file_.close();
        if (!path_.empty()) (void)env_->remove_file(path_);
        path_.clear();
    }

    // The file now lives under the target's name: forget our own.
    void moved_into_place() {
        file_.close();
        path_.clear();
    }

    [[nodiscard]] os::Env& env() const { return *env_; }

  private:
    os::Env* env_;
    fs::path dir_;
    fs::path path_;
    os::File file_;
};

// `path`, or the working directory joined with it when it is relative.
std::expected<fs::path, os::OsError> from_working_dir(const fs::path& path, os::Env& env) {
    if (!path.is_relative()) return path;
    auto cwd = env.current_dir();
    if (!cwd) return std::unexpected(cwd.error());
    return *cwd / path;
}

// The first free name of the form kTempPrefix and random characters in
// `dir` that `take` accepts: `take` returns EEXIST for a name that is taken,
// and its other errors end the search. EEXIST after kMaxTempAttempts names.
template <class Take>
std::expected<fs::path, os::OsError> take_temp_name(os::Env& env, const fs::path& dir, Take take) {
    for (std::size_t attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        fs::path path = dir / random_temp_name(env);
        std::expected<void, os::OsError> taken = take(path);
        if (taken) return path;
        if (taken.error().errnum != EEXIST) return std::unexpected(taken.error());
    }
    return std::unexpected(os::OsError{EEXIST});
}

// Creates the temporary file beside `target`: without a name where the file
// system can make one, so that a process that dies leaves nothing behind,
// else under a random name. The error carries no context line of its own;
// the caller adds its creation context.
Result<TempFile> create_temp_beside(const fs::path& target, os::Env& env) {
    auto dir = from_working_dir(os::directory_of(target), env);
    if (!dir) return std::unexpected(dir.error().to_error());
    auto unnamed = env.create_unnamed(*dir);
    if (unnamed) return TempFile(env, *dir, fs::path(), std::move(*unnamed));
    if (unnamed.error().errnum != EOPNOTSUPP)
        return std::unexpected(at_path(unnamed.error(), *dir));

    os::File file;
    fs::path failed_at;
    auto path = take_temp_name(env, *dir,
                               [&](const fs::path& candidate) -> std::expected<void, os::OsError> {
                                   auto created = env.create_exclusive(candidate);
                                   if (!created) {
                                       failed_at = candidate;
                                       return std::unexpected(created.error());
                                   }
                                   file = std::move(*created);
                                   return {};
                               });
    if (path) return TempFile(env, *dir, std::move(*path), std::move(file));
    if (path.error().errnum != EEXIST) return std::unexpected(at_path(path.error(), failed_at));
    return std::unexpected(
        Error(std::string(kTooManyTemps))
            .context(fmt::format("{} at path {}", kTooManyTemps, quoted_path(*dir))));
}

// Gives an unnamed temporary file a random name beside its target, for the
// rename that replaces the target (a link cannot replace anything).
std::expected<void, os::OsError> name_temp(TempFile& temp) {
    os::Env& env = temp.env();
    auto path = take_temp_name(env, temp.dir(), [&](const fs::path& candidate) {
        return env.link_unnamed(temp.file(), candidate);
    });
    if (!path) return std::unexpected(path.error());
    temp.named(std::move(*path));
    return {};
}

unsigned new_file_mode(os::Env& env) { return kNewFileMode & ~env.current_umask(); }

}  // namespace

std::string display_path(const fs::path& path) { return text::visible(os::path_string(path)); }

std::string quoted_path(const fs::path& path) {
    std::string out = "\"";
    for (char c : display_path(path)) {
        if (c == '\\' || c == '"') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

namespace {

// How a failed write came about: before the target was touched (creating or
// filling the temporary file), at the rename or the steps just before it, or
// by one of the refusals of the write's Replacing rule.
enum class Stage { Temporary, Persist, Refusal };

struct Failure {
    Error error;
    Stage stage;
};

std::unexpected<Failure> failed(Error error, Stage stage) {
    return std::unexpected(Failure{std::move(error), stage});
}

// The wording of one public write's failures.
struct Texts {
    std::string_view creating;  // creating the temporary file
    std::string_view writing;   // writing or flushing it
    bool without_overwriting;   // mode and rename failures as "creating {} without overwriting"
};

// The file that a write replaces: the target itself, or, for an existing
// card behind a symbolic link, the file the link leads to.
std::expected<fs::path, Failure> written_file(const fs::path& target, const Replacing& rule,
                                              os::Env& env) {
    if (rule.kind != Replacing::Kind::Unchanged) return target;
    auto kind = env.entry_kind(target);
    if (!kind || *kind != os::EntryKind::Symlink) return target;
    auto resolved = env.canonical(target);
    // The command read the card through this link; one that now leads
    // nowhere has been changed under it.
    if (!resolved) return failed(changed_meanwhile(target), Stage::Refusal);
    return std::move(*resolved);
}

Error target_error(const fs::path& target, const Texts& texts, const os::OsError& err) {
    return texts.without_overwriting ? without_overwriting_error(target, err)
                                     : persist_error(target, err);
}

// The temporary file beside `dest` (the file written, see written_file),
// holding `content` flushed to disk, with the mode the new file is to have.
std::expected<TempFile, Failure> stage(const fs::path& dest, const fs::path& target,
                                       std::span<const std::uint8_t> content, const Replacing& rule,
                                       const Texts& texts, os::Env& env) {
    auto temp = create_temp_beside(dest, env);
    if (!temp) {
        return failed(std::move(temp.error()).context(std::string(texts.creating)),
                      Stage::Temporary);
    }

    // A replaced file keeps its permission bits, and one that no one may write
    // is not replaced, even by root (rename alone would only need the
    // directory to be writable).
    unsigned mode = new_file_mode(env);
    if (rule.kind != Replacing::Kind::Nothing) {
        auto status = env.entry_status(dest);
        if (!status) return failed(target_error(target, texts, status.error()), Stage::Persist);
        if (status->kind == os::EntryKind::Regular) {
            if ((status->mode & kWriteBits) == 0)
                return failed(target_error(target, texts, os::OsError{EACCES}), Stage::Persist);
            mode = status->mode & kPermissionBits;
        }
    }

    auto temp_error = [&](const os::OsError& e) {
        return failed(at_path(e, temp->shown()).context(std::string(texts.writing)),
                      Stage::Temporary);
    };
    if (auto w = env.write_all(temp->file(), content); !w) return temp_error(w.error());
    // Mode before fsync, so that a crash cannot leave the new file with the
    // temporary file's 0600.
    if (auto m = env.set_mode(temp->file(), mode); !m)
        return failed(target_error(target, texts, m.error()), Stage::Persist);
    if (auto f = env.sync(temp->file()); !f) return temp_error(f.error());
    return std::move(*temp);
}

// Moves a staged file onto `dest` as `rule` allows: by a link or a rename
// that refuses to replace for a new file, else by a replacing rename (an
// unnamed file is given a temporary name for it first).
std::expected<void, Failure> place(TempFile& temp, const fs::path& dest, const fs::path& target,
                                   const Replacing& rule, const Texts& texts) {
    os::Env& env = temp.env();
    if (rule.kind == Replacing::Kind::Unchanged) {
        auto now = env.read_head(dest, rule.read_bound);
        if (!now || !std::ranges::equal(now->bytes, rule.started_from))
            return failed(changed_meanwhile(target), Stage::Refusal);
    }

    if (rule.kind == Replacing::Kind::Nothing) {
        auto moved = temp.is_named() ? env.rename_noreplace(temp.path(), dest)
                                     : env.link_unnamed(temp.file(), dest);
        if (!moved) {
            if (moved.error().errnum == EEXIST)
                return failed(already_exists(target), Stage::Refusal);
            return failed(target_error(target, texts, moved.error()), Stage::Persist);
        }
    } else {
        if (!temp.is_named()) {
            if (auto n = name_temp(temp); !n)
                return failed(target_error(target, texts, n.error()), Stage::Persist);
        }
        if (auto r = env.rename_replacing(temp.path(), dest); !r)
            return failed(target_error(target, texts, r.error()), Stage::Persist);
    }
    temp.moved_into_place();
    return {};
}

// "{} was written, but flushing its directory failed: {}", `done` being
// "{} was written".
std::string unflushed(std::string_view done, const os::OsError& err) {
    return fmt::format("{}, but flushing its directory failed: {}", done, err.text());
}

// The steps of a write of one file.
std::expected<Warnings, Failure> persist(const fs::path& target,
                                         std::span<const std::uint8_t> content,
                                         const Replacing& rule, const Texts& texts, os::Env& env) {
    auto dest = written_file(target, rule, env);
    if (!dest) return std::unexpected(std::move(dest.error()));
    auto temp = stage(*dest, target, content, rule, texts, env);
    if (!temp) return std::unexpected(std::move(temp.error()));
    if (auto placed = place(*temp, *dest, target, rule, texts); !placed)
        return std::unexpected(std::move(placed.error()));

    // The rename is only durable once the directory is; the new content is in
    // place either way, so the command has done its work and says so.
    Warnings warnings;
    if (auto d = env.sync_directory(temp->dir()); !d) {
        warnings.push_back(
            unflushed(fmt::format("{} was written", display_path(target)), d.error()));
    }
    return warnings;
}

// A write's outcome as its caller returns it. `outer`, when not empty, is
// one more line over the failures, but never over a refusal, and over those
// at the rename only `over_persist`: their chain already names the target.
Result<Warnings> outcome(std::expected<Warnings, Failure> written, std::string_view outer = {},
                         bool over_persist = true) {
    if (written) return std::move(*written);
    Failure& f = written.error();
    const bool wrap = !outer.empty() && f.stage != Stage::Refusal &&
                      (over_persist || f.stage == Stage::Temporary);
    if (!wrap) return std::unexpected(std::move(f.error));
    return std::unexpected(std::move(f.error).context(std::string(outer)));
}

}  // namespace

Result<Warnings> write_temp_then_persist(const fs::path& target,
                                         std::span<const std::uint8_t> content,
                                         std::string_view creation_context, const Replacing& rule,
                                         std::string_view outer_context, os::Env& env) {
    return outcome(
        persist(target, content, rule, {creation_context, kWritingTempOutput, false}, env),
        outer_context);
}

Result<std::optional<Warnings>> create_unless_taken(const fs::path& target,
                                                    std::span<const std::uint8_t> content,
                                                    std::string_view creation_context,
                                                    std::string_view outer_context, os::Env& env) {
    auto written = persist(target, content, Replacing::nothing(),
                           {creation_context, kWritingTempOutput, false}, env);
    if (!written && written.error().stage == Stage::Refusal) return std::nullopt;
    auto warnings = outcome(std::move(written), outer_context);
    if (!warnings) return std::unexpected(std::move(warnings.error()));
    return std::move(*warnings);
}

Result<Warnings> replace_file_atomically(const fs::path& target,
                                         std::span<const std::uint8_t> content,
                                         std::span<const std::uint8_t> started_from,
                                         std::size_t read_bound, os::Env& env) {
    return outcome(persist(target, content, Replacing::unchanged(started_from, read_bound),
                           {kCreatingTempCard, kWritingTempOutput, false}, env));
}

Result<void> check_new_output(const fs::path& target, os::Env& env) {
    // Anything at the name itself counts, a dangling link included.
    auto kind = env.entry_kind(target);
    if (kind && *kind != os::EntryKind::NotFound) return std::unexpected(already_exists(target));
    return {};
}

Result<Warnings> write_output_atomically(const fs::path& target,
                                         std::span<const std::uint8_t> content, os::Env& env) {
    // The rename refuses as well, for a file that appears after this test.
    if (auto free = check_new_output(target, env); !free)
        return std::unexpected(std::move(free).error());
    return outcome(persist(target, content, Replacing::nothing(),
                           {kCreatingTempOutput, kWritingTempOutput, false}, env));
}

struct NewFiles::State {
    explicit State(os::Env& with) : env(with) {}

    os::Env& env;
    struct Staged {
        fs::path target;
        TempFile temp;
    };
    std::string undone;
    std::vector<Staged> staged;
    std::vector<fs::path> placed;  // moved into place, in order
    std::vector<fs::path> made;    // directories made, outermost first
    bool spent = false;            // committed, or undone after a failure

    // Removes what the batch has done; the files that could not be removed.
    std::vector<std::pair<fs::path, os::OsError>> roll_back() {
        std::vector<std::pair<fs::path, os::OsError>> kept;
        for (const fs::path& path : placed) {
            if (auto removed = env.remove_file(path); !removed)
                kept.emplace_back(path, removed.error());
        }
        placed.clear();
        staged.clear();
        // Deepest first; one that holds anything (a file kept above, or
        // another program's) stays.
        for (const fs::path& dir : std::views::reverse(made)) (void)env.remove_directory(dir);
        made.clear();
        spent = true;
        return kept;
    }

    Error undo(Error error) {
        const auto kept = roll_back();
        if (kept.empty()) return std::move(error).context(undone);
        for (const auto& [path, err] : kept) {
            error = std::move(error).context(
                fmt::format("{} could not be removed again: {}", display_path(path), err.text()));
        }
        return error;
    }
};

namespace {

constexpr Texts kOutputTexts{kCreatingTempOutput, kWritingTempOutput, false};

}  // namespace

NewFiles::NewFiles(std::string undone, os::Env& env) : state_(std::make_unique<State>(env)) {
    state_->undone = std::move(undone);
}

NewFiles::~NewFiles() {
    if (!state_->spent) (void)state_->roll_back();
}

Result<void> NewFiles::make_directories(const fs::path& dir) {
    os::Env& env = state_->env;
    // The levels missing now, deepest first.
    std::vector<fs::path> missing;
    for (fs::path level = dir;;) {
        auto kind = env.entry_kind(level);
        if (!kind || *kind != os::EntryKind::NotFound) break;
        missing.push_back(level);
        fs::path up = os::directory_of(level);
        if (os::equal_as_paths(up, level)) break;
        level = std::move(up);
    }
    auto made = env.create_directories(dir);
    for (const fs::path& level : std::views::reverse(missing)) {
        if (env.is_directory(level)) state_->made.push_back(level);
    }
    if (!made) {
        return std::unexpected(state_->undo(
            made.error().to_error().context(fmt::format("creating {}", display_path(dir)))));
    }
    return {};
}

Result<void> NewFiles::add(const fs::path& target, std::span<const std::uint8_t> content) {
    if (auto free = check_new_output(target, state_->env); !free)
        return std::unexpected(state_->undo(std::move(free.error())));
    auto temp = stage(target, target, content, Replacing::nothing(), kOutputTexts, state_->env);
    if (!temp) return std::unexpected(state_->undo(std::move(temp.error().error)));
    state_->staged.push_back({target, std::move(*temp)});
    return {};
}

Result<Warnings> NewFiles::commit() {
    State& st = *state_;
    // The directories to flush, each once, with what each flush makes
    // durable ("{} was written", "{} was created"): the warnings if it fails.
    struct Flush {
        fs::path dir;
        std::vector<std::string> done;
    };
    std::vector<Flush> flushes;
    auto flush_of = [&](const fs::path& dir) -> Flush& {
        for (Flush& f : flushes) {
            if (os::equal_as_paths(f.dir, dir)) return f;
        }
        return flushes.emplace_back(Flush{dir, {}});
    };

    for (State::Staged& s : st.staged) {
        auto placed = place(s.temp, s.target, s.target, Replacing::nothing(), kOutputTexts);
        if (!placed) return std::unexpected(st.undo(std::move(placed.error().error)));
        st.placed.push_back(s.target);
        flush_of(s.temp.dir())
            .done.push_back(fmt::format("{} was written", display_path(s.target)));
    }
    // A directory made is there for good only once its parent is flushed.
    for (const fs::path& made : st.made) {
        const fs::path parent = os::directory_of(made);
        auto full = from_working_dir(parent, st.env);
        flush_of(full ? *full : parent)
            .done.push_back(fmt::format("{} was created", display_path(made)));
    }
    st.staged.clear();
    st.placed.clear();
    st.made.clear();
    st.spent = true;

    Warnings warnings;
    for (const Flush& f : flushes) {
        auto synced = st.env.sync_directory(f.dir);
        if (synced) continue;
        for (const std::string& done : f.done) warnings.push_back(unflushed(done, synced.error()));
    }
    return warnings;
}

Result<Warnings> create_new_file_atomically(const fs::path& target,
                                            std::span<const std::uint8_t> content, os::Env& env) {
    return outcome(persist(target, content, Replacing::nothing(),
                           {kCreatingTempCard, kWritingTempCard, true}, env));
}

Result<Warnings> write_setting_file(const fs::path& target, std::span<const std::uint8_t> content,
                                    os::Env& env) {
    return outcome(persist(target, content, Replacing::anything(),
                           {kCreatingTempSetting, kWritingTempOutput, false}, env),
                   fmt::format("writing {}", display_path(target)), false);
}

Result<Warnings> check_replaceable(const fs::path& path, os::Env& env) {
    auto status = env.followed_status(path);
    if (!status) {
        return std::unexpected(
            status.error().to_error().context(fmt::format("checking {}", display_path(path))));
    }
    if (status->kind != os::EntryKind::Regular) {
        return fail(fmt::format("{} is not a regular file; nothing changed", display_path(path)));
    }
    Warnings warnings;
    // The rename gives the new content to this name only.
    if (status->links > 1) {
        warnings.push_back(fmt::format("{} has {} other hard link(s); they keep the old content",
                                       display_path(path), status->links - 1));
    }
    return warnings;
}

Error read_failure(const fs::path& path, const os::OsError& error) {
    return error.to_error().context(fmt::format("reading {}", display_path(path)));
}

Result<os::FileHead> read_bounded(const fs::path& path, std::size_t bound, os::Env& env) {
    auto head = env.read_head(path, bound);
    if (!head) return std::unexpected(read_failure(path, head.error()));
    return std::move(*head);
}

Result<std::vector<std::uint8_t>> read_snapshot(const fs::path& path, std::size_t bound,
                                                os::Env& env) {
    auto head = read_bounded(path, bound, env);
    if (!head) return std::unexpected(std::move(head.error()));
    return std::vector<std::uint8_t>(head->bytes.begin(), head->bytes.end());
}

bool same_file(const fs::path& a, const fs::path& b, os::Env& env) {
    if (os::equal_as_paths(a, b)) return true;
    auto ca = env.canonical(a);
    if (!ca) return false;
    auto cb = env.canonical(b);
    if (!cb) return false;
    return os::equal_as_paths(*ca, *cb);
}

}  // namespace quorvix
