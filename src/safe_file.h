#pragma once

// Writing files so that a crash or an error never leaves half a file: the new
// content goes to a freshly created temporary file in the target's own
// directory, which is flushed to disk and then moved onto the target in one
// step; the directory is flushed after the move. Where the file system can
// make one (Linux's O_TMPFILE) the temporary file has no name until the
// move, so a process that dies leaves nothing behind (one that replaces a
// file is named just before its rename, since a link cannot replace);
// elsewhere it is named ".quorvix-tmp-" and six random letters or digits. Whatever fails before the
// move, the temporary file is removed before the call returns, and the
// target holds its old content. Once the move is done the change is made: a
// directory flush that fails after it is a warning, not a failure.
//
// Each write says what it may replace (Replacing): nothing (the move then
// refuses to replace, so a file that appeared meanwhile is kept), a file that
// must still hold the bytes the command started from (read again just before
// the move, so that another program's change is never silently undone), or
// whatever is there. A card is written through a symbolic link: the file the
// link leads to is replaced, in its own directory, and the link stays. A
// setting file replaces a link at its name instead of following it.
//
// A replaced file keeps its permission bits; a new file gets 0666 less the
// umask. A target with no write permission bit at all is not replaced.
//
// Several new files are written as one by NewFiles: all of them, or none.
//
// Every call goes to the system through `env` (os::Env), the system's
// unless a test gives its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "os.h"

namespace quorvix {

namespace fs = std::filesystem;

inline constexpr std::string_view kTempPrefix = ".quorvix-tmp-";
inline constexpr std::size_t kTempRandomChars = 6;
inline constexpr std::size_t kMaxTempAttempts = 65536;

// Findings about a write that has happened, as text for "warning: {}" lines.
using Warnings = std::vector<std::string>;

// What a write may replace, tested just before its final rename.
struct Replacing {
    enum class Kind {
        Nothing,  // the target is new; fails with "output already exists: {}"
        Unchanged,  // the existing file, still holding `started_from`
        Anything,  // whatever stands at the name, a symbolic link itself included
    };
    Kind kind = Kind::Anything;
    std::span<const std::uint8_t> started_from;
    std::size_t read_bound = 0;  // how far the file is read again (read_bounded)

    [[nodiscard]] static Replacing nothing() { return {Kind::Nothing, {}}; }
    // A file whose first `read_bound` bytes are anything else by the time of
    // the rename (or is gone) fails the write with "{} was changed by another
    // program while this command ran; nothing changed". `content` is what the
    // command read with the same bound. A symbolic link is written through.
    [[nodiscard]] static Replacing unchanged(std::span<const std::uint8_t> content,
                                             std::size_t read_bound) {
        return {Kind::Unchanged, content, read_bound};
    }
    [[nodiscard]] static Replacing anything() { return {Kind::Anything, {}}; }
};

// Makes `target` hold exactly `content` as `rule` allows. `creation_context`
// is the error's context line when the temporary file cannot be created
// ("creating temporary copy file"). `outer_context`, when not empty, is one
// more line over every failure except the two refusals of `rule`, which stay
// the error's top message. Returns the warnings to print.
[[nodiscard]] Result<Warnings> write_temp_then_persist(const fs::path& target,
                                                       std::span<const std::uint8_t> content,
                                                       std::string_view creation_context,
                                                       const Replacing& rule,
                                                       std::string_view outer_context = {},
                                                       os::Env& env = os::system_env());

// Rewrites an existing card that held `started_from` when the command read it
// with `read_bound` (Replacing::unchanged).
[[nodiscard]] Result<Warnings> replace_file_atomically(const fs::path& target,
                                                       std::span<const std::uint8_t> content,
                                                       std::span<const std::uint8_t> started_from,
                                                       std::size_t read_bound,
                                                       os::Env& env = os::system_env());

// The test write_output_atomically makes first, for a command that checks
// all its outputs before writing any: "output already exists: {}" when
// anything is at `target`. A failed look-up is left for the write to report.
[[nodiscard]] Result<void> check_new_output(const fs::path& target,
                                            os::Env& env = os::system_env());

// Creates `target`; refuses with "output already exists: {}" when anything
// (a file, a directory, a link even dangling) is already there, or appears
// there before the rename.
[[nodiscard]] Result<Warnings> write_output_atomically(const fs::path& target,
                                                       std::span<const std::uint8_t> content,
                                                       os::Env& env = os::system_env());

// New files written as one, all or none, with a single flush per directory:
// each file added is written to a temporary file beside its target and
// flushed before the first is moved into place; commit then moves each into
// place by the move that refuses to replace, and flushes each directory it
// wrote in (and the parent of each directory it made) once. Any failure
// undoes what the batch has done: its temporary files and the files it
// moved into place are removed (only those), and so are the directories it
// made; the error's outermost line is then `undone` ("nothing was
// exported"), or, for a file that could not be removed again, "{} could not
// be removed again: {}". A batch dropped without commit is undone the same
// way. After a failure the batch is spent.
class NewFiles {
  public:
    explicit NewFiles(std::string undone, os::Env& env = os::system_env());
    NewFiles(const NewFiles&) = delete;
    NewFiles& operator=(const NewFiles&) = delete;
    ~NewFiles();

    // Creates `dir` and its missing parents ("creating {}" over the system's
    // text); the ones it made are removed again on undo.
    [[nodiscard]] Result<void> make_directories(const fs::path& dir);

    // Stages `content` for `target`, refused as write_output_atomically
    // refuses ("output already exists: {}") and failing with its texts.
    [[nodiscard]] Result<void> add(const fs::path& target, std::span<const std::uint8_t> content);

    // Moves every file added into place; a file that appeared at a target
    // meanwhile is kept and fails the batch with "output already exists: {}".
    // Returns the warnings of the directory flushes, one per file written
    // in a directory whose flush failed ("{} was written, but flushing its
    // directory failed: {}") and one per directory made whose parent's flush
    // failed ("{} was created, but flushing its directory failed: {}").
    [[nodiscard]] Result<Warnings> commit();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Creates `target` through a temporary file whose final rename refuses to
// replace anything, with the texts of write_temp_then_persist. Returns no
// warnings but std::nullopt when something stood at the name by the rename,
// which is then kept, so that the caller can try another name.
[[nodiscard]] Result<std::optional<Warnings>> create_unless_taken(
    const fs::path& target, std::span<const std::uint8_t> content,
    std::string_view creation_context, std::string_view outer_context,
    os::Env& env = os::system_env());

// Creates `target` through a temporary file whose final rename refuses to
// replace anything: a file that appeared meanwhile is kept and the call fails
// with "output already exists: {}". Other failures of the steps are
// "writing temporary card file" or "creating {} without overwriting".
[[nodiscard]] Result<Warnings> create_new_file_atomically(const fs::path& target,
                                                          std::span<const std::uint8_t> content,
                                                          os::Env& env = os::system_env());

// Writes a setting file, replacing whatever is at its name (a symbolic link
// is replaced, never followed). Every failure reads "writing {}" on top.
[[nodiscard]] Result<Warnings> write_setting_file(const fs::path& target,
                                                  std::span<const std::uint8_t> content,
                                                  os::Env& env = os::system_env());

// The tests made on an existing file before a command asks to replace it or
// replaces it. Following symbolic links it must be a regular file, else
// "{} is not a regular file; nothing changed" (a link that leads nowhere is
// not one); "checking {}" when it cannot be examined. A file with other hard
// links gives the warning that those keep the old content.
[[nodiscard]] Result<Warnings> check_replaceable(const fs::path& path,
                                                 os::Env& env = os::system_env());

// The first `bound` bytes of `path` at most, and its real length (see
// os::FileHead): how every card file is read (the callers pass the card
// formats' read bound), and every file a write compares with, however large
// the file, device or pipe. A failure, an allocation that fails
// included, is "reading {}" over the system's text.
[[nodiscard]] Result<os::FileHead> read_bounded(const fs::path& path, std::size_t bound,
                                                os::Env& env = os::system_env());

// read_bounded's failure: "reading {}" over the system's text.
[[nodiscard]] Error read_failure(const fs::path& path, const os::OsError& error);

// The bytes a file holds now (read_bounded), for a later write to insist on
// (Replacing::unchanged with the same bound).
[[nodiscard]] Result<std::vector<std::uint8_t>> read_snapshot(const fs::path& path,
                                                              std::size_t bound,
                                                              os::Env& env = os::system_env());

// True when both paths name the same file: equal component by component
// ("a//b/" is "a/b", "a/./b" is "a/b", but "./a" is not "a" and ".." is not
// resolved), or both exist and resolve to the same canonical path.
[[nodiscard]] bool same_file(const fs::path& a, const fs::path& b, os::Env& env = os::system_env());

// The path as text for messages, safe to write to a terminal: its name as
// text (text::visible), controls shown as pictures and sequences that are not
// valid UTF-8 replaced by U+FFFD.
[[nodiscard]] std::string display_path(const fs::path& path);

// The display form in double quotes, with backslashes and double quotes
// escaped by a backslash.
[[nodiscard]] std::string quoted_path(const fs::path& path);

}  // namespace quorvix
