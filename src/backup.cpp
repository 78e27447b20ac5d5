#include "backup.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "prompt.h"
#include "ps1/card_file.h"

namespace quorvix {

namespace {

constexpr std::string_view kBackupSuffix = ".quorvix-bak";
constexpr std::string_view kCreatingTempBackup = "creating temporary backup file";
constexpr int kBackupAttempts = 99;

// "." and ".." name a directory, not a file, even as the last component.
bool has_file_name(const fs::path& path) {
    const fs::path name = path.filename();
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

fs::path backup_path(const fs::path& card) {
    if (!has_file_name(card)) return card / kBackupSuffix;
    fs::path out = card;
    out += kBackupSuffix;
    return out;
}

fs::path numbered_backup_path(const fs::path& first, std::size_t n) {
    if (n < 2) return first;
    fs::path out = first;
    out += fmt::format(".{}", n);
    return out;
}

std::string device_backup_name(const os::LocalTime& t, int attempt) {
    std::string name = fmt::format("card-backup-{:04}{:02}{:02}-{:02}{:02}{:02}", t.year, t.month,
                                   t.day, t.hour, t.minute, t.second);
    if (attempt > 1) name += fmt::format("-{}", attempt);
    return name + ".mcd";
}

namespace {

// The bytes of a file to be backed up: all of them, or a refusal.
Result<os::FileHead> read_backup_source(const fs::path& source, os::Env& env) {
    const std::string reading = fmt::format("reading {} for backup", display_path(source));
    auto content = env.read_head(source, ps1::kCardReadBound);
    if (!content) return std::unexpected(content.error().to_error().context(reading));
    // A backup holds the old bytes exactly or is not made; the read stops
    // past the longest card file, so a longer file is refused, and with it
    // the overwrite.
    if (content->length >= ps1::kCardReadBound) {
        return std::unexpected(
            Error(fmt::format("{} bytes, larger than any memory-card file; not backing it up",
                              content->length))
                .context(reading));
    }
    return std::move(*content);
}

std::string backing_up(const fs::path& source, const fs::path& backup) {
    return fmt::format("backing up {} to {}", display_path(source), display_path(backup));
}

}  // namespace

Result<Backup> backup_file_atomically(const fs::path& source, const fs::path& backup,
                                      os::Env& env) {
    auto status = env.entry_status(backup);
    if (!status) {
        return std::unexpected(
            status.error().to_error().context(fmt::format("checking {}", display_path(backup))));
    }
    if (status->kind != os::EntryKind::NotFound && status->kind != os::EntryKind::Regular) {
        return fail(
            fmt::format("backup path exists and is not a regular file: {}", display_path(backup)));
    }
    auto content = read_backup_source(source, env);
    if (!content) return std::unexpected(std::move(content).error());
    // An earlier backup of the card is replaced; where there was none, a file
    // that appears meanwhile is someone else's and is kept.
    const Replacing rule =
        status->kind == os::EntryKind::NotFound ? Replacing::nothing() : Replacing::anything();
    auto written = write_temp_then_persist(backup, content->bytes, kCreatingTempBackup, rule,
                                           backing_up(source, backup), env);
    if (!written) return std::unexpected(std::move(written.error()));
    return Backup{Bytes(content->bytes.begin(), content->bytes.end()), std::move(*written)};
}

Result<NamedBackup> backup_file_to_free_name(const fs::path& source, const fs::path& first,
                                             os::Env& env) {
    auto content = read_backup_source(source, env);
    if (!content) return std::unexpected(std::move(content).error());
    // Every name that exists, whatever it is, is passed over; so is one that
    // appears between the look and the rename, which refuses to replace it.
    for (std::size_t n = 1;; ++n) {
        const fs::path backup = numbered_backup_path(first, n);
        auto kind = env.entry_kind(backup);
        if (!kind) {
            return std::unexpected(
                kind.error().to_error().context(fmt::format("checking {}", display_path(backup))));
        }
        if (*kind != os::EntryKind::NotFound) continue;
        auto warnings = create_unless_taken(backup, content->bytes, kCreatingTempBackup,
                                            backing_up(source, backup), env);
        if (!warnings) return std::unexpected(std::move(warnings.error()));
        if (!*warnings) continue;
        return NamedBackup{
            backup, {Bytes(content->bytes.begin(), content->bytes.end()), std::move(**warnings)}};
    }
}

namespace {

// Replaces `card`, backed up as `saved` says, with `content`.
Result<fs::path> replace_backed_up(const fs::path& card, std::span<const std::uint8_t> content,
                                   std::optional<std::span<const std::uint8_t>> started_from,
                                   NamedBackup saved, os::Env& env) {
    print_warnings(saved.backup.warnings);
    // The card must still hold what the command read, or what was backed up,
    // when it is replaced.
    auto written = replace_file_atomically(
        card, content, started_from.value_or(std::span<const std::uint8_t>(saved.backup.content)),
        ps1::kCardReadBound, env);
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(*written);
    return std::move(saved.path);
}

}  // namespace

Result<fs::path> replace_with_backup(const fs::path& card, std::span<const std::uint8_t> content,
                                     std::optional<std::span<const std::uint8_t>> started_from,
                                     os::Env& env) {
    fs::path backup = backup_path(card);
    auto saved = backup_file_atomically(card, backup, env);
    if (!saved) return std::unexpected(std::move(saved).error());
    return replace_backed_up(card, content, started_from, {std::move(backup), std::move(*saved)},
                             env);
}

Result<fs::path> replace_with_new_backup(const fs::path& card,
                                         std::span<const std::uint8_t> content,
                                         std::optional<std::span<const std::uint8_t>> started_from,
                                         os::Env& env) {
    auto saved = backup_file_to_free_name(card, backup_path(card), env);
    if (!saved) return std::unexpected(std::move(saved).error());
    return replace_backed_up(card, content, started_from, std::move(*saved), env);
}

Result<fs::path> write_device_backup(std::span<const std::uint8_t> content, os::Env& env) {
    const os::LocalTime now = os::local_time_now();
    for (int attempt = 1;; ++attempt) {
        fs::path path = os::to_path(device_backup_name(now, attempt));
        auto kind = env.entry_kind(path);
        if (kind && *kind != os::EntryKind::NotFound && attempt < kBackupAttempts) continue;
        auto written = write_output_atomically(path, content, env);
        if (!written) {
            return std::unexpected(std::move(written.error())
                                       .context("keeping the card's old content; nothing written "
                                                "to the card"));
        }
        print_warnings(*written);
        return path;
    }
}

}  // namespace quorvix
