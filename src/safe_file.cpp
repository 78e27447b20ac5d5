#include "safe_file.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "gme.h"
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
constexpr std::string_view kCreatingTempBackup = "creating temporary backup file";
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

#ifdef _WIN32
bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The directory part of `target`; "." when it has none. Both separators
// count, and a drive ("C:") or network ("\\server") prefix stays with the
// directory: "C:card.srm" is written in drive C's current directory.
fs::path directory_of(const fs::path& target) {
    const std::wstring& s = target.native();
    const std::size_t prefix = target.root_name().native().size();
    if (s.size() == prefix) return prefix == 0 ? fs::path(".") : target;
    std::size_t end = s.size();
    while (end > prefix + 1 && is_separator(s[end - 1])) --end;  // "dir\name\" names "name"
    std::size_t slash = end - 1;
    while (slash > prefix && !is_separator(s[slash])) --slash;
    if (!is_separator(s[slash])) return prefix == 0 ? fs::path(".") : fs::path(s.substr(0, prefix));
    std::size_t dir_end = slash;
    while (dir_end > prefix && is_separator(s[dir_end - 1])) --dir_end;
    if (dir_end == prefix) return s.substr(0, prefix + 1);  // the root: "\", "C:\"
    return s.substr(0, dir_end);
}
#else
// The directory part of `target`; "." when it has none.
fs::path directory_of(const fs::path& target) {
    const std::string& s = target.native();
    std::size_t end = s.size();
    while (end > 1 && s[end - 1] == '/') --end;  // "dir/name/" names "name"
    if (end == 0) return ".";
    std::size_t slash = s.rfind('/', end - 1);
    if (slash == std::string::npos) return ".";
    std::size_t dir_end = slash;
    while (dir_end > 0 && s[dir_end - 1] == '/') --dir_end;
    if (dir_end == 0) return "/";
    return s.substr(0, dir_end);
}
#endif

std::string random_temp_name() {
    std::string name(kTempPrefix);
    std::array<std::uint8_t, 16> bytes{};
    while (name.size() < kTempPrefix.size() + kTempRandomChars) {
        os::random_bytes(bytes);
        for (std::uint8_t b : bytes) {
            if (b >= kUnbiasedLimit) continue;
            name.push_back(kNameAlphabet[b % kNameAlphabet.size()]);
            if (name.size() == kTempPrefix.size() + kTempRandomChars) break;
        }
    }
    return name;
}

// The temporary file: owns its handle and its name, and removes the file
// unless it has been moved onto the target.
class TempFile {
  public:
    TempFile(fs::path path, os::File file) : path_(std::move(path)), file_(std::move(file)) {}
    TempFile(TempFile&& other) noexcept
        : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}
    TempFile& operator=(TempFile&&) = delete;
    ~TempFile() { discard(); }

    [[nodiscard]] const fs::path& path() const { return path_; }
    [[nodiscard]] const os::File& file() const { return file_; }

    // Closes and deletes the file now.
    void discard() {
        file_.close();
        if (!path_.empty()) (void)os::remove_file(path_);
        path_.clear();
    }

    // The file now lives under the target's name: forget our own.
    void moved_into_place() {
        file_.close();
        path_.clear();
    }

  private:
    fs::path path_;
    os::File file_;
};

// Creates the temporary file beside `target`. The error carries no context
// line of its own; the caller adds its creation context.
Result<TempFile> create_temp_beside(const fs::path& target) {
    fs::path dir = directory_of(target);
    if (dir.is_relative()) {
        auto cwd = os::current_dir();
        if (!cwd) return std::unexpected(cwd.error().to_error());
        dir = *cwd / dir;
    }
    for (std::size_t attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
        fs::path path = dir / random_temp_name();
        auto file = os::create_exclusive(path);
        if (file) return TempFile(std::move(path), std::move(*file));
        if (file.error().errnum == EEXIST) continue;
        return std::unexpected(at_path(file.error(), path));
    }
    return std::unexpected(
        Error(std::string(kTooManyTemps))
            .context(fmt::format("{} at path {}", kTooManyTemps, quoted_path(dir))));
}

// Writes the content, sets the final mode and flushes everything to disk;
// write failures come back under `writing_context`, mode failures through
// `mode_error`.
template <class ModeError>
Result<void> fill_temp(const TempFile& temp, std::span<const std::uint8_t> content, unsigned mode,
                       std::string_view writing_context, ModeError&& mode_error) {
    if (auto w = os::write_all(temp.file(), content); !w) {
        return std::unexpected(
            at_path(w.error(), temp.path()).context(std::string(writing_context)));
    }
    // Mode before fsync, so that a crash cannot leave the new file with the
    // temporary file's 0600.
    if (auto m = os::set_mode(temp.file(), mode); !m) return std::unexpected(mode_error(m.error()));
    if (auto s = os::sync(temp.file()); !s) {
        return std::unexpected(
            at_path(s.error(), temp.path()).context(std::string(writing_context)));
    }
    return {};
}

unsigned new_file_mode() { return kNewFileMode & ~os::current_umask(); }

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

Result<void> write_temp_then_persist(const fs::path& target, std::span<const std::uint8_t> content,
                                     std::string_view creation_context) {
    auto temp = create_temp_beside(target);
    if (!temp)
        return std::unexpected(std::move(temp.error()).context(std::string(creation_context)));

    // A replaced file keeps its permission bits, and one that no one may write
    // is not replaced, even by root (rename alone would only need the
    // directory to be writable).
    auto status = os::entry_status(target);
    if (!status) return std::unexpected(persist_error(target, status.error()));
    unsigned mode = new_file_mode();
    if (status->kind == os::EntryKind::Regular) {
        if ((status->mode & kWriteBits) == 0) {
            return std::unexpected(persist_error(target, os::OsError{EACCES}));
        }
        mode = status->mode & kPermissionBits;
    }

    auto filled = fill_temp(*temp, content, mode, kWritingTempOutput,
                            [&](const os::OsError& e) { return persist_error(target, e); });
    if (!filled) return filled;

    if (auto r = os::rename_replacing(temp->path(), target); !r) {
        return std::unexpected(persist_error(target, r.error()));
    }
    fs::path dir = temp->path().parent_path();
    temp->moved_into_place();
    // The rename is only durable once the directory is; the new content is in
    // place either way, so a failure here is reported but cannot be undone.
    if (auto d = os::sync_directory(dir); !d)
        return std::unexpected(persist_error(target, d.error()));
    return {};
}

Result<void> replace_file_atomically(const fs::path& target,
                                     std::span<const std::uint8_t> content) {
    return write_temp_then_persist(target, content, kCreatingTempCard);
}

Result<void> write_output_atomically(const fs::path& target,
                                     std::span<const std::uint8_t> content) {
    // Anything at the name itself counts, a dangling link included; a failed
    // look-up is left for the write to report.
    auto kind = os::entry_kind(target);
    if (kind && *kind != os::EntryKind::NotFound) {
        return fail(fmt::format("output already exists: {}", display_path(target)));
    }
    return write_temp_then_persist(target, content, kCreatingTempOutput);
}

Result<void> backup_file_atomically(const fs::path& source, const fs::path& backup) {
    auto status = os::entry_status(backup);
    if (!status) {
        return std::unexpected(
            status.error().to_error().context(fmt::format("checking {}", display_path(backup))));
    }
    if (status->kind != os::EntryKind::NotFound && status->kind != os::EntryKind::Regular) {
        return fail(
            fmt::format("backup path exists and is not a regular file: {}", display_path(backup)));
    }
    const std::string reading = fmt::format("reading {} for backup", display_path(source));
    auto content = os::read_head(source, kCardReadBound);
    if (!content) return std::unexpected(content.error().to_error().context(reading));
    // A backup holds the old bytes exactly or is not made; the read stops
    // past the longest card file, so a longer file is refused, and with it
    // the overwrite.
    if (content->length >= kCardReadBound) {
        return std::unexpected(
            Error(fmt::format("{} bytes, larger than any memory-card file; not backing it up",
                              content->length))
                .context(reading));
    }
    if (auto w = write_temp_then_persist(backup, content->bytes, kCreatingTempBackup); !w) {
        return std::unexpected(std::move(w.error()).context(
            fmt::format("backing up {} to {}", display_path(source), display_path(backup))));
    }
    return {};
}

Result<void> create_new_file_atomically(const fs::path& target,
                                        std::span<const std::uint8_t> content) {
    auto temp = create_temp_beside(target);
    if (!temp)
        return std::unexpected(std::move(temp.error()).context(std::string(kCreatingTempCard)));

    auto without_overwriting = [&](const os::OsError& e) {
        return e.to_error().context(
            fmt::format("creating {} without overwriting", display_path(target)));
    };
    auto filled = fill_temp(*temp, content, new_file_mode(), kWritingTempCard, without_overwriting);
    if (!filled) return filled;

    if (auto r = os::rename_noreplace(temp->path(), target); !r) {
        return std::unexpected(without_overwriting(r.error()));
    }
    fs::path dir = temp->path().parent_path();
    temp->moved_into_place();
    if (auto d = os::sync_directory(dir); !d)
        return std::unexpected(without_overwriting(d.error()));
    return {};
}

namespace {

#ifdef _WIN32
// A path's components for comparison: the drive or network prefix (a drive
// letter in upper case), "\" for the root, then the non-empty names between
// separators of either kind, dropping "." except as the first component.
std::vector<std::wstring> components(const fs::path& path) {
    const std::wstring& s = path.native();
    std::vector<std::wstring> out;
    std::wstring prefix = path.root_name().native();
    if (prefix.size() == 2 && prefix[1] == L':' && prefix[0] >= L'a' && prefix[0] <= L'z')
        prefix[0] = static_cast<wchar_t>(prefix[0] - L'a' + L'A');
    for (wchar_t& c : prefix) {
        if (c == L'/') c = L'\\';
    }
    if (!prefix.empty()) out.push_back(prefix);
    std::size_t i = path.root_name().native().size();
    if (i < s.size() && is_separator(s[i])) out.emplace_back(L"\\");
    while (i < s.size()) {
        while (i < s.size() && is_separator(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_separator(s[i])) ++i;
        std::wstring_view part(s.data() + start, i - start);
        if (part.empty()) continue;
        if (part == L"." && !out.empty()) continue;
        out.emplace_back(part);
    }
    return out;
}

bool equal_as_paths(const fs::path& a, const fs::path& b) { return components(a) == components(b); }
#else
// A path's components for comparison: "/" for the root, then the non-empty
// names between separators, dropping "." except as the first component.
std::vector<std::string_view> components(const std::string& s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '/') out.emplace_back("/");
    while (i < s.size()) {
        while (i < s.size() && s[i] == '/') ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != '/') ++i;
        std::string_view part(s.data() + start, i - start);
        if (part.empty()) continue;
        if (part == "." && !out.empty()) continue;
        out.push_back(part);
    }
    return out;
}

bool equal_as_paths(const fs::path& a, const fs::path& b) {
    return components(a.native()) == components(b.native());
}
#endif

}  // namespace

bool same_file(const fs::path& a, const fs::path& b) {
    if (equal_as_paths(a, b)) return true;
    auto ca = os::canonical(a);
    if (!ca) return false;
    auto cb = os::canonical(b);
    if (!cb) return false;
    return equal_as_paths(*ca, *cb);
}

}  // namespace quorvix
