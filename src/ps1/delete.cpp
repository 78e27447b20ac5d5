/*
 * Works out which slots to clear from the parsed frames, then formats them in a copy; a bad image
 * or target returns its error before anything is copied.
 */
#include "ps1/delete.h"

namespace quorvix::ps1 {

Result<DeleteResult> delete_save(ByteView image, std::string_view target) {
    Result<Frames> read = read_frames(image);
    if (!read) return std::unexpected(std::move(read.error()));
    const std::vector<DirFrame>& frames = read->frames;

    Result<std::size_t> start = find_target(frames, target);
    if (!start) return std::unexpected(std::move(start.error()));

    DeleteResult out;
    // A cyclic chain repeats slots here, so blocks counts links.
    out.report.slots = find_links(frames, *start);
    out.report.name = frames[*start].save_name();
    out.report.blocks = out.report.slots.size();
    out.image.assign(image.begin(), image.end());
    format_slots(out.image, out.report.slots);
    return out;
}

}  // namespace quorvix::ps1
