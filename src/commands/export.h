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
// (the format row's file_name), so no save name can reach outside the
// directory it is written in. A save without a name (a raw save's) is written
// to a format that carries one only under the name --name gives it. A save
// whose blocks the card file lacks (a DexDrive file cut short) is refused. Nothing that exists is
// replaced; with --all every name is checked before the first file is written, and the files are
// written all or none: a failure removes the files and the directory that run made, and says
// "nothing was exported".
//
// An active save whose chain disagrees with its size field is refused (the
// reading of the card has warned of it): the chain may have lost blocks or
// run into another save's. With --force it is exported as the chain reads,
// and its result line says so.

#include <string>

#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct Export {
    std::string format;  // -t, --to: mcs, raw, psx or psv; empty: OUTPUT's name says
    bool all = false;    // --all
    bool force = false;  // --force: a chain that disagrees with its size field too
    std::string card;    // paths and the target as typed
    std::string target;  // with --all: the directory (DIR)
    std::string output;
    std::string name;         // --name: the name a save without one gets
    bool has_target = false;  // whether TARGET, OUTPUT and --name were given
    bool has_output = false;
    bool has_name = false;
};

// [-t FORMAT] [--all] [--force] [--name NAME] CARD [TARGET] [OUTPUT]; without
// --all TARGET is required, with it OUTPUT and --name are refused.
void define(CLI::App& sub, Export& into);

[[nodiscard]] Result<void> run(const Export& command);

// The one save's export run() makes without --all, its result line returned
// without printing it (the warnings on the way go through print_warnings).
[[nodiscard]] Result<std::string> export_save(const Export& command);

}  // namespace quorvix::commands
