#include "install/card_install.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "os.h"
#include "prompt.h"
#include "safe_file.h"

namespace quorvix::install {

namespace {

constexpr const char* kNoTerminal = "cannot confirm install without a terminal";

// What stands at the target: true when something does (a dangling link
// included), false when nothing does; "checking {}" when that cannot be told.
Result<bool> target_exists(const fs::path& target) {
    auto kind = os::entry_kind(target);
    if (!kind) {
        return std::unexpected(
            kind.error().to_error().context(fmt::format("checking {}", display_path(target))));
    }
    return *kind != os::EntryKind::NotFound;
}

}  // namespace

Result<void> check_target_before_asking(const fs::path& card) {
    auto replaceable = check_replaceable(card);
    if (!replaceable) return std::unexpected(std::move(replaceable).error());
    print_warnings(*replaceable);
    return {};
}

void warn_multi_disc(std::string_view title, Emulator emu) {
    fmt::print(stderr, "{}", multi_disc_warning(title, emu));
}

Result<void> verify_written_card(const fs::path& card) {
    auto file = read_bounded(card);
    if (!file) return std::unexpected(std::move(file).error());
    const std::string verifying = fmt::format("verifying {}", display_path(card));
    // Only a file replaced meanwhile can have another length; the refusal
    // names its real one, not the bytes read.
    if (file->length != ps1::kCardSize)
        return std::unexpected(ps1::wrong_card_size(file->length).context(verifying));
    if (auto parsed = ps1::parse_raw(file->bytes); !parsed) {
        return std::unexpected(std::move(parsed).error().context(verifying));
    }
    return {};
}

namespace {

// Replaces `card`, backed up as `saved` says, with `content`.
Result<fs::path> replace_backed_up(const fs::path& card, ps1::ByteView content,
                                   std::optional<ps1::ByteView> started_from, NamedBackup saved) {
    print_warnings(saved.backup.warnings);
    // The card must still hold what the command read, or what was backed up,
    // when it is replaced.
    auto written = replace_file_atomically(
        card, content, started_from.value_or(ps1::ByteView(saved.backup.content)));
    if (!written) return std::unexpected(std::move(written).error());
    print_warnings(*written);
    return std::move(saved.path);
}

}  // namespace

Result<fs::path> replace_with_backup(const fs::path& card, ps1::ByteView content,
                                     std::optional<ps1::ByteView> started_from) {
    fs::path backup = backup_path(card);
    auto saved = backup_file_atomically(card, backup);
    if (!saved) return std::unexpected(std::move(saved).error());
    return replace_backed_up(card, content, started_from, {std::move(backup), std::move(*saved)});
}

Result<fs::path> replace_with_new_backup(const fs::path& card, ps1::ByteView content,
                                         std::optional<ps1::ByteView> started_from) {
    auto saved = backup_file_to_free_name(card, backup_path(card));
    if (!saved) return std::unexpected(std::move(saved).error());
    return replace_backed_up(card, content, started_from, std::move(*saved));
}

Result<fs::path> overwrite_with_backup(const fs::path& card, ps1::ByteView content) {
    auto backup = replace_with_backup(card, content);
    if (!backup) return backup;
    if (auto verified = verify_written_card(card); !verified) {
        return std::unexpected(std::move(verified).error());
    }
    return backup;
}

Result<void> create_new_card(const fs::path& target, ps1::ByteView content) {
    auto exists = target_exists(target);
    if (!exists) return std::unexpected(std::move(exists).error());
    if (*exists) return fail(fmt::format("output already exists: {}", display_path(target)));
    auto created = create_new_file_atomically(target, content);
    if (!created) return std::unexpected(std::move(created).error());
    print_warnings(*created);
    return verify_written_card(target);
}

Result<void> install_new_card(const fs::path& source, const fs::path& target, ps1::ByteView content,
                              std::size_t save_count) {
    if (same_file(source, target)) {
        return fail(fmt::format("source and destination are the same file ({}); nothing changed",
                                display_path(target)));
    }
    auto exists = target_exists(target);
    if (!exists) return std::unexpected(std::move(exists).error());
    if (*exists) {
        if (auto checked = check_target_before_asking(target); !checked) return checked;
    }

    auto confirmed = confirm(fmt::format("{} {} from {}? (y/n) ", *exists ? "Overwrite" : "Create",
                                         display_path(target), display_path(source)),
                             {kNoTerminal, "install", display_path(target)});
    if (!confirmed) return confirmed;

    if (*exists) {
        auto backup = overwrite_with_backup(target, content);
        if (!backup) return std::unexpected(std::move(backup).error());
        fmt::print(stderr, "Installed {} as {} (backup: {})\n", display_path(source),
                   display_path(target), display_path(*backup));
        return {};
    }
    if (auto created = create_new_card(target, content); !created) return created;
    fmt::print(stderr, "Created new card {} from {} ({} save(s))\n", display_path(target),
               display_path(source), save_count);
    return {};
}

}  // namespace quorvix::install
