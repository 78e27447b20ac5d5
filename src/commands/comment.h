#pragma once

// `comment`: prints the DexDrive comment of a save, or sets it. A DexDrive
// file keeps a comment of up to 255 bytes per directory slot in its header;
// no other card file has one. Setting rewrites the file in place as the other
// editing commands do, changing the comment's 256 bytes alone.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Comment {
    std::string card;
    std::string target;  // a slot number or a save name
    std::string text;    // the new comment, when has_text; empty clears it
    bool has_text = false;
};

// CARD TARGET [TEXT].
void define(CLI::App& sub, Comment& into);

[[nodiscard]] Result<void> run(const Comment& command);

}  // namespace quorvix::commands
