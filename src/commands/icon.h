#pragma once

// `icon`: writes one save's icon as a picture file, the save chosen as
// `delete` chooses it. PNG (the first picture, or all side by side) or an
// animated GIF at the console's own pace; every pixel enlarged to a square
// of --scale pixels, transparent pixels kept transparent. A new file only:
// nothing that exists at OUTPUT is replaced.

#include <cstddef>
#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

inline constexpr std::size_t kDefaultIconScale = 8;
inline constexpr std::size_t kMaxIconScale = 32;

struct Icon {
    std::string card;    // as typed
    std::string target;  // a slot number or a save name
    std::string output;  // empty: "{name}.png" or "{name}.gif" in the working directory
    std::string to = "png";  // -t, --to: png or gif
    std::string frames;      // --frames: first or all; empty: first for PNG, all for GIF
    std::size_t scale = kDefaultIconScale;
};

// [-t FORMAT] [--frames WHICH] [--scale N] CARD TARGET [OUTPUT].
void define(CLI::App& sub, Icon& into);

[[nodiscard]] Result<void> run(const Icon& command);

}  // namespace quorvix::commands
