#include "ps1/title.h"

// Placeholder until the WHATWG decoders land: ASCII up to the first zero.
namespace quorvix::ps1 {

std::optional<std::string> decode_title(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes.first(std::min<std::size_t>(bytes.size(), 64))) {
        if (b == 0) break;
        out.push_back(static_cast<char>(b));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace quorvix::ps1
