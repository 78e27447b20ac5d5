#pragma once

// Copying one save, chosen by its save name, from a source card image into
// the free slots of a target card image, in memory. The inputs are never
// modified; the result is a new target image.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "ps1/card.h"

namespace quorvix::ps1 {

struct ImportReport {
    std::string name;
    std::vector<std::size_t> slots;  // 0-based target slots, chain order (ascending)
    std::size_t blocks = 0;

    bool operator==(const ImportReport&) const = default;
};

struct ImportResult {
    Bytes image;
    ImportReport report;
};

// Fails when the target already holds a save of that name.
[[nodiscard]] Result<ImportResult> import_save(ByteView target, ByteView source,
                                               std::string_view name);

// Replaces a target save of the same name (its slots are freed first).
[[nodiscard]] Result<ImportResult> import_save_overwrite(ByteView target, ByteView source,
                                                         std::string_view name);

// The save is the lowest-slot save (deleted ones included) whose name equals
// `name` byte for byte. Its blocks go to the lowest usable target slots in
// ascending order: free frames, orphaned link frames and, when overwriting,
// the replaced save's slots. It arrives as a live save whatever its state on
// the source.
[[nodiscard]] Result<ImportResult> import_inner(ByteView target, ByteView source,
                                                std::string_view name, bool overwrite);

}  // namespace quorvix::ps1
