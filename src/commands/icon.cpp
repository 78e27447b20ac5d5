/*
 * Turns one save's icon into a new PNG or GIF file. define() binds the command line to an Icon,
 * and run() goes through it once: the save is looked up, its block decoded, the wanted pictures
 * enlarged, and the whole result encoded in memory before the output is written. Each failing step
 * returns its error at once, so a save without an icon or a failed encoding writes no file. The
 * pictures share the icon's one palette, which either encoder gets.
 */
#include "commands/icon.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/arguments.h"
#include "commands/card_io.h"
#include "image.h"
#include "os.h"
#include "ps1/icon.h"
#include "ps1/save_file.h"
#include "safe_file.h"
#include "text.h"

namespace quorvix::commands {

void define(CLI::App& sub, Icon& into) {
    add_choice(sub, "-t,--to", into.to, "Picture format: png (default) or gif (animated)", "FORMAT",
               {"png", "gif"});
    add_choice(sub, "--frames", into.frames,
               "Pictures to write: first (the default for png) or all (side by side in a png; the "
               "default for gif)",
               "WHICH", {"first", "all"});
    std::vector<std::string> powers_of_two;  // the scales the shells offer
    // Doubling from 1 gives 1, 2, 4, 8, 16 and 32 while the limit is 32. The range passed to
    // add_number below is separate and runs from 1 to the limit.
    for (std::size_t scale = 1; scale <= kMaxIconScale; scale *= 2) {
        powers_of_two.push_back(std::to_string(scale));
    }
    add_number(sub, "--scale", into.scale,
               fmt::format("Enlarge each pixel to N x N pixels, 1 to {} (default {})",
                           kMaxIconScale, kDefaultIconScale),
               "N", 1, kMaxIconScale, std::move(powers_of_two));
    add_positional(sub, "CARD", ValueKind::Card, into.card,
                   "Card or single-save file holding the save");
    add_positional(sub, "TARGET", ValueKind::Save, into.target, kSlotOrNameHelp);
    add_optional_positional(
        sub, "OUTPUT", ValueKind::File, into.output,
        "Picture file to write (default: named after the save, in the working directory)");
}

Result<void> run(const Icon& command) {
    auto chosen = read_chosen_save(command.card, command.target);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    const ps1::SlotInfo& save = chosen->save;
    const std::string shown_name = text::visible(save.name);
    const ByteView card = chosen->card.card();
    // Only the block at the save's slot_index is decoded, however many blocks the save takes.
    const std::optional<ps1::Icon> icon =
        ps1::decode_icon(card.subspan(ps1::block_offset(save.slot_index), ps1::kBlockSize));
    if (!icon) {
        return fail(fmt::format(
            "save {} has no icon (its title frame lacks the SC mark or a known icon flag); "
            "nothing written",
            shown_name));
    }

    const bool gif = command.to == "gif";
    // Without --frames the format decides: all pictures for a GIF, one for a PNG. A given value
    // wins, so `-t gif --frames first` makes a GIF of a single picture.
    const bool all = command.frames.empty() ? gif : command.frames == "all";
    const std::size_t count = all ? icon->frames.size() : 1;
    std::vector<image::Picture> pictures;
    pictures.reserve(count);
    for (std::size_t f = 0; f < count; ++f)
        pictures.push_back(image::scaled(icon->picture(f), command.scale));

    // The delay follows from the number of pictures written, which --frames may have cut to one,
    // not from the number the icon has.
    Result<Bytes> content =
        gif ? image::encode_gif(pictures, icon->palette, ps1::icon_frame_delay(pictures.size()))
            : image::encode_png(image::side_by_side(pictures), icon->palette);
    if (!content) return std::unexpected(std::move(content.error()));

    // Named as export names a save's file: from the name as stored, which
    // the name shown has trimmed.
    const fs::path output =
        os::to_path(command.output.empty()
                        ? fmt::format("{}.{}",
                                      ps1::safe_file_name(ps1::stored_name(card.subspan(
                                          ps1::frame_offset(save.slot_index), ps1::kFrameSize))),
                                      command.to)
                        : command.output);
    auto written = write_output_atomically(output, *content);
    if (!written) return std::unexpected(std::move(written.error()));
    print_warnings(*written);
    // Only a PNG grows sideways with its pictures. At scale 8 with three of them a PNG is 24 times
    // kIconSide wide and 8 times high, a GIF 8 times both ways.
    const std::size_t width = ps1::kIconSide * command.scale * (gif ? 1 : pictures.size());
    fmt::print(stderr, "Wrote the icon of {} to {} ({}, {}x{}, {} picture(s))\n", shown_name,
               display_path(output), gif ? "GIF" : "PNG", width, ps1::kIconSide * command.scale,
               pictures.size());
    return {};
}

}  // namespace quorvix::commands
