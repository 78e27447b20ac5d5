#pragma once

// `read-card`: reads a physical memory card through a MemCARDuino, a
// PS1CardLink or a DexDrive into a new card file; `--list-ports` lists the
// serial ports instead.

#include <string>

#include "commands/card_device.h"
#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct ReadCard {
    std::string port;  // as typed
    std::string output;
    std::string format;  // -t, --to; empty: OUTPUT's name says
    DeviceOptions device;
    bool list_ports = false;
    bool has_port = false;  // whether PORT and OUTPUT were given
    bool has_output = false;
};

// [-d DEVICE] [--port-slot 1|2] [--baud RATE] [-t FORMAT] PORT OUTPUT, or --list-ports.
void define(CLI::App& sub, ReadCard& into);

[[nodiscard]] Result<void> run(const ReadCard& command);

}  // namespace quorvix::commands
