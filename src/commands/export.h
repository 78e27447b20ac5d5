#pragma once

// `export`: writes one save of a card, or every active save, to new files in
// a single-save format (MCS by default, raw, the 54-byte-header .psx, signed
// PSV). The card may come in any container quorvix reads, or be a
// single-save file itself.
//
//   export [-t FORMAT] CARD TARGET [OUTPUT]   the save TARGET names, as delete
//                                             takes it (a slot or a save name)
//   export --all [-t FORMAT] CARD [DIR]       every active save into DIR
//
// A file not named on the command line is named after the save
// (ps1::SaveWriter::file_name), so no save name can reach outside the
// directory it is written in. Nothing that exists is replaced; with --all
// every name is checked before the first file is written, and the files are
// written all or none: a failure removes the files and the directory that
// run made, and says "nothing was exported".

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Export {
    std::string format = "mcs";  // -t, --to: mcs, raw, psx or psv
    bool all = false;            // --all
    std::string card;            // paths and the target as typed
    std::string target;          // with --all: the directory (DIR)
    std::string output;
    bool has_target = false;  // whether TARGET and OUTPUT were given
    bool has_output = false;
};

// [-t FORMAT] [--all] CARD [TARGET] [OUTPUT]; without --all TARGET is
// required, with it OUTPUT is refused.
void define(CLI::App& sub, Export& into);

[[nodiscard]] Result<void> run(const Export& command);

}  // namespace quorvix::commands
