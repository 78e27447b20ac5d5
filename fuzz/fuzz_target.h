#pragma once

// Shared by the fuzz targets that choose a save the way delete and undelete
// take one: by a slot number or by a save name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "ps1/card.h"
#include "text.h"

namespace quorvix::fuzz {

// A target text: mode 0 a slot number written in one of several ways, mode 1
// the save name of one of the card's frames, mode 2 a text taken from the
// input.
inline std::string make_target(std::uint8_t mode, std::uint8_t arg, Reader& in,
                               const std::vector<ps1::DirFrame>& frames) {
    switch (mode % 3) {
        case 0: {
            std::string number = std::to_string(arg % 20);
            if (arg & 0x20) number = "0" + number;
            if (arg & 0x40) number = "+" + number;
            if (arg & 0x80) number = " " + number + "\t";
            return number;
        }
        case 1:
            return frames[arg % ps1::kSlotCount].save_name();
        default:
            return std::string(in.text(arg % 40));
    }
}

// The slot number a target denotes, worked out the plain way.
inline std::optional<std::uint64_t> reference_slot(std::string_view target) {
    std::string_view t = text::trim_white_space(target);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty() || t.size() > 20) return std::nullopt;
    unsigned __int128 value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > UINT64_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// The input of the fuzzers that choose a save: a mode byte, an argument
// byte, the compact card (fuzz_input.h, its header forced to "MC"), and the
// target make_target makes from them and the rest.
struct TargetInput {
    Bytes card;
    std::vector<ps1::DirFrame> frames;
    std::string target;
};

inline TargetInput read_target_input(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint8_t mode = in.byte();
    const std::uint8_t arg = in.byte();
    TargetInput out;
    out.card = expand_card(in.take(kCompactCardSize));
    Result<ps1::Frames> read = ps1::read_frames(out.card);
    QUORVIX_FUZZ_CHECK(read.has_value());
    out.frames = std::move(read->frames);
    out.target = make_target(mode, arg, in, out.frames);
    return out;
}

}  // namespace quorvix::fuzz
