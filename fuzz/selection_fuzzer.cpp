// Fuzzes the picker's answer reader, parse_selection.
//
// Input: one byte for the number of entries shown (0..31), then the answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "install/discovery.h"
#include "text.h"

namespace {

using namespace quorvix;

// The entry an answer picks, worked out the plain way: after trimming, an
// optional "+" and decimal digits whose value lies in 1..count.
std::optional<std::size_t> reference(std::string_view answer, std::size_t count) {
    std::string_view t = text::trim_white_space(answer);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::size_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
        if (value > count) {
            // Keep scanning for a non-digit, which makes the answer invalid
            // either way.
            value = count + 1;
        }
    }
    if (value < 1 || value > count) return std::nullopt;
    return value - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::size_t count = in.byte() % 32;
    const std::string_view answer = in.text(size);

    const Result<std::size_t> picked = install::parse_selection(answer, count);
    const std::optional<std::size_t> expected = reference(answer, count);
    QUORVIX_FUZZ_CHECK(picked.has_value() == expected.has_value());
    if (picked) {
        QUORVIX_FUZZ_CHECK(*picked < count);
        QUORVIX_FUZZ_CHECK(*picked == *expected);
    } else {
        QUORVIX_FUZZ_CHECK(picked.error().message().starts_with("invalid selection '"));
    }
    return 0;
}
