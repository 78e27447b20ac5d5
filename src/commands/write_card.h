#pragma once

// `write-card`: writes a card file to a physical memory card through a
// MemCARDuino, a PS1CardLink or a DexDrive, after showing both cards' saves
// and asking, with the physical card's old content kept in a backup file.

#include <string>

#include "commands/card_device.h"
#include "error.h"

namespace CLI {
class App;
}

namespace quorvix::commands {

struct WriteCard {
    std::string port;  // as typed
    std::string card;
    DeviceOptions device;
    bool yes = false;  // -y, --yes: no question
};

// [-d DEVICE] [--port-slot 1|2] [--baud RATE] [--yes] PORT CARD.
void define(CLI::App& sub, WriteCard& into);

[[nodiscard]] Result<void> run(const WriteCard& command);

}  // namespace quorvix::commands
