// Fuzzes the saves-directory setting reader: setting_from_text on the text,
// and load_saved_dir_from on a file holding the same bytes (of which it reads
// the first kSettingReadLimit).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "install/config.h"
#include "text.h"

namespace {

using namespace quorvix;

// One scratch file per fuzzing process, removed after each input.
std::filesystem::path scratch_file() {
    return std::filesystem::temp_directory_path() /
           ("quorvix-setting-fuzzer-" + std::to_string(getpid()));
}

void check_file(std::string_view content, const std::optional<std::string>& setting) {
    const std::filesystem::path file = scratch_file();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    QUORVIX_FUZZ_CHECK(out != nullptr);
    QUORVIX_FUZZ_CHECK(std::fwrite(content.data(), 1, content.size(), out) == content.size());
    QUORVIX_FUZZ_CHECK(std::fclose(out) == 0);

    const Result<std::optional<std::filesystem::path>> loaded = install::load_saved_dir_from(file);
    std::filesystem::remove(file);
    // Only the start of a longer file is read, and its first line must end there.
    const std::string_view head = content.substr(0, install::kSettingReadLimit);
    const bool cut = head.size() < content.size();
    const bool refused = (cut && head.find('\n') == std::string_view::npos) ||
                         !(cut ? text::is_valid_utf8_prefix(head) : text::is_valid_utf8(head));
    if (refused) {
        QUORVIX_FUZZ_CHECK(!loaded);
        QUORVIX_FUZZ_CHECK(loaded.error().message() == "reading " + file.string());
        return;
    }
    QUORVIX_FUZZ_CHECK(loaded.has_value());
    QUORVIX_FUZZ_CHECK(loaded->has_value() == setting.has_value());
    if (setting) QUORVIX_FUZZ_CHECK(loaded->value().string() == *setting);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::string_view first_line = content.substr(0, content.find('\n'));

    const std::optional<std::string> setting = install::setting_from_text(content);
    check_file(content, setting);
    if (!setting) {
        // Nothing but white space (and a CR before the LF) on the first line.
        std::string_view line = first_line;
        if (line.size() < content.size() && line.ends_with('\r')) line.remove_suffix(1);
        QUORVIX_FUZZ_CHECK(text::trim_white_space(line).empty());
        return 0;
    }
    QUORVIX_FUZZ_CHECK(!setting->empty());
    QUORVIX_FUZZ_CHECK(setting->find('\n') == std::string::npos);
    QUORVIX_FUZZ_CHECK(first_line.find(*setting) != std::string_view::npos);
    QUORVIX_FUZZ_CHECK(text::trim_white_space(*setting) == *setting);
    if (text::is_valid_utf8(content)) QUORVIX_FUZZ_CHECK(text::is_valid_utf8(*setting));
    // What the program writes back, "{}\n", reads as the same setting.
    QUORVIX_FUZZ_CHECK(install::setting_from_text(*setting + "\n") == setting);
    return 0;
}
