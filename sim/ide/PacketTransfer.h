#pragma once

// Which way a command block's data goes, as the drive's packet interface
// decides it before the command runs: the commands that take data from the
// host and how much, the commands that move none; every other command sends
// what it has to the host.

#include "sim/ScsiCommand.h"

#include <cstdint>
#include <span>

namespace sim::ide {

struct PacketTransfer {
    Direction Dir = Direction::In;
    std::uint32_t OutLength = 0; // bytes the host sends (Dir Out)
};

PacketTransfer PacketTransferOf(std::span<const std::uint8_t, 12> cdb);

} // namespace sim::ide
