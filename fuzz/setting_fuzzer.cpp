// Fuzzes the saves-directory setting reader, setting_from_text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "install/config.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvix;
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const std::string_view first_line = content.substr(0, content.find('\n'));

    const std::optional<std::string> setting = install::setting_from_text(content);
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
