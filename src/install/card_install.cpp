/*
 * Puts card bytes on disk and proves them readable before a caller can report success. Overwriting
 * goes through a backup and creating goes through an existence check, and both end in
 * verify_written_card. Errors travel outward as Result values, each layer adding the step it was
 * in.
 */
#include "install/card_install.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "backup.h"
#include "os.h"
#include "ps1/card_file.h"
#include "ps1/facts.h"
#include "safe_file.h"

namespace quorvix::install {

Result<Warnings> check_target_before_asking(const fs::path& card) {
    return check_replaceable(card);
}

Result<void> verify_written_card(const fs::path& card, os::Env& env) {
    auto file = read_bounded(card, ps1::kCardReadBound, env);
    if (!file) return std::unexpected(std::move(file).error());
    const std::string verifying = fmt::format("verifying {}", display_path(card));
    // Only a file replaced meanwhile can have another length; the refusal
    // names its real one, not the bytes read.
    if (file->length != ps1::kCardSize)
        return std::unexpected(ps1::wrong_card_size(file->length).context(verifying));
    // Parsing comes after the length test, so a wrong size is reported as such and not as a parse
    // failure.
    if (auto parsed = ps1::parse_raw(file->bytes); !parsed) {
        return std::unexpected(std::move(parsed).error().context(verifying));
    }
    return {};
}

Result<fs::path> overwrite_with_backup(const fs::path& card, ByteView content, os::Env& env) {
    auto backup = replace_with_backup(card, content, std::nullopt, env);
    if (!backup) return backup;
    // The new bytes are already in place here: a failure is reported without restoring the old
    // card from its backup.
    if (auto verified = verify_written_card(card, env); !verified) {
        return std::unexpected(std::move(verified).error());
    }
    return backup;
}

Result<bool> target_exists(const fs::path& target, os::Env& env) {
    auto kind = env.entry_kind(target);
    if (!kind) {
        return std::unexpected(
            kind.error().to_error().context(fmt::format("checking {}", display_path(target))));
    }
    return *kind != os::EntryKind::NotFound;
}

Result<CreatedCard> create_new_card(const fs::path& target, ByteView content, os::Env& env) {
    auto exists = target_exists(target, env);
    if (!exists) return std::unexpected(std::move(exists).error());
    // This early look only gives a plain refusal; the atomic creation below is what holds against
    // a file appearing in between.
    if (*exists) return fail(fmt::format("output already exists: {}", display_path(target)));
    auto created = create_new_file_atomically(target, content, env);
    if (!created) return std::unexpected(std::move(created).error());
    // A failed read-back still returns a CreatedCard, since the file now exists; callers must test
    // `verified` as well as the result.
    return CreatedCard{std::move(*created), verify_written_card(target, env)};
}

}  // namespace quorvix::install
