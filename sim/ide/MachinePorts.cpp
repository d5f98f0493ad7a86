/*
 * Routes the machine's I/O port accesses to the IDE channels, the PCI configuration space, or
 * nothing. The constructor creates a channel for every slot and marks decoded those listed in the
 * configuration. It then attaches ATA disks first and ATAPI drives second, and a place already
 * holding a device keeps it. Each access tries a channel that decodes the port, then PCI, and
 * otherwise charges one bus cycle and floats at FFh. Wide accesses go to a data register or to PCI
 * at full width when the whole range belongs there. Otherwise they split into narrower accesses at
 * consecutive ports, low part first.
 */
#include "sim/ide/MachinePorts.h"

#include "sim/OpticalDrive.h"
#include "sim/VirtualClock.h"
#include "sim/ide/AtaDisk.h"
#include "sim/ide/AtapiTaskFile.h"
#include "sim/ide/IdeChannel.h"
#include "sim/ide/IdeTiming.h"
#include "sim/ide/PciConfigSpace.h"

#include <algorithm>
#include <string>

namespace sim::ide {
namespace {

std::string PositionName(std::uint8_t channel, IdePosition position) {
    // Channel 1, slave, is named "ide1.1".
    return "ide" + std::to_string(channel) + "." + (position == IdePosition::Master ? "0" : "1");
}

} // namespace

MachinePorts::MachinePorts(const MachineConfig& config,
                           const std::vector<std::unique_ptr<OpticalDrive>>& drives, VirtualClock& clock,
                           Trace& log)
    : Clock(clock), Pci(std::make_unique<PciConfigSpace>(config.Pci, clock)) {
    for (std::uint8_t i = 0; i < Channels.size(); ++i) {
        // A channel is decoded only when its index appears in the configured list.
        const bool decoded =
            std::find(config.Ide.Channels.begin(), config.Ide.Channels.end(), i) != config.Ide.Channels.end();
        Channels[i] = std::make_unique<IdeChannel>(i, decoded, clock);
    }
    for (const AtaDiskConfig& disk : config.Ide.Disks) {
        // at() throws std::out_of_range for a channel index with no slot.
        IdeChannel& channel = *Channels.at(disk.Channel);
        // Disks attach before drives, so on a clash the disk keeps the place.
        if (!channel.HasDevice(disk.Position)) {
            channel.Attach(
                disk.Position,
                std::make_unique<AtaDisk>(disk, PositionName(disk.Channel, disk.Position) + " disk", log));
        }
    }
    for (const auto& drive : drives) {
        const DriveConfig& cfg = drive->Config();
        // Non-ATAPI drives and drives on a channel index with no slot are skipped.
        if (cfg.Bus != BusKind::Atapi || cfg.IdeChannel >= Channels.size()) {
            continue;
        }
        IdeChannel& channel = *Channels[cfg.IdeChannel];
        if (!channel.HasDevice(cfg.IdeDevice)) {
            channel.Attach(cfg.IdeDevice,
                           std::make_unique<AtapiTaskFile>(
                               *drive, PositionName(cfg.IdeChannel, cfg.IdeDevice) + " " + cfg.Letter, log));
        }
    }
}

MachinePorts::~MachinePorts() = default;

// The first channel that decodes the port wins; nullptr means no channel.
IdeChannel* MachinePorts::ChannelFor(std::uint16_t port) {
    for (auto& channel : Channels) {
        if (channel->Decodes(port)) {
            return channel.get();
        }
    }
    return nullptr;
}

// A cycle nothing answers still takes its time on the bus.
void MachinePorts::Float() {
    Clock.Advance(timing::PortAccessNs);
}

std::uint8_t MachinePorts::In8(std::uint16_t port) {
    if (IdeChannel* channel = ChannelFor(port)) {
        return channel->In8(port);
    }
    // PCI is only tried when no channel decodes the port.
    if (PciConfigSpace::Decodes(port)) {
        return static_cast<std::uint8_t>(Pci->In(port, 1));
    }
    Float();
    return 0xFF;
}

std::uint16_t MachinePorts::In16(std::uint16_t port) {
    // Only the data port takes one 16-bit transfer; a channel's other ports fall through to two
    // byte accesses.
    if (IdeChannel* channel = ChannelFor(port); channel && channel->IsDataPort(port)) {
        return channel->InData();
    }
    // The PCI space gets a word access only when both byte ports belong to it.
    if (PciConfigSpace::Decodes(port) && PciConfigSpace::Decodes(static_cast<std::uint16_t>(port + 1))) {
        return static_cast<std::uint16_t>(Pci->In(port, 2));
    }
    // Two byte reads, low byte at `port` and high byte at port+1: a word read at 1F1h reads 1F1h
    // and then 1F2h.
    return static_cast<std::uint16_t>(In8(port) | In8(static_cast<std::uint16_t>(port + 1)) << 8);
}

std::uint32_t MachinePorts::In32(std::uint16_t port) {
    if (IdeChannel* channel = ChannelFor(port); channel && channel->IsDataPort(port)) {
        // Two data transfers, and so two bus cycles; the first word becomes the low half.
        const std::uint32_t low = channel->InData();
        return low | std::uint32_t{channel->InData()} << 16;
    }
    if (PciConfigSpace::Decodes(port) && PciConfigSpace::Decodes(static_cast<std::uint16_t>(port + 3))) {
        return Pci->In(port, 4);
    }
    // Split into two word reads, each of which may split again into bytes.
    return In16(port) | std::uint32_t{In16(static_cast<std::uint16_t>(port + 2))} << 16;
}

void MachinePorts::Out8(std::uint16_t port, std::uint8_t value) {
    if (IdeChannel* channel = ChannelFor(port)) {
        channel->Out8(port, value);
        return;
    }
    if (PciConfigSpace::Decodes(port)) {
        Pci->Out(port, value, 1);
        return;
    }
    Float();
}

void MachinePorts::Out16(std::uint16_t port, std::uint16_t value) {
    if (IdeChannel* channel = ChannelFor(port); channel && channel->IsDataPort(port)) {
        channel->OutData(value);
        return;
    }
    if (PciConfigSpace::Decodes(port) && PciConfigSpace::Decodes(static_cast<std::uint16_t>(port + 1))) {
        Pci->Out(port, value, 2);
        return;
    }
    // Low byte first, at `port`, then the high byte at port+1.
    Out8(port, static_cast<std::uint8_t>(value));
    Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void MachinePorts::Out32(std::uint16_t port, std::uint32_t value) {
    if (IdeChannel* channel = ChannelFor(port); channel && channel->IsDataPort(port)) {
        channel->OutData(static_cast<std::uint16_t>(value));
        channel->OutData(static_cast<std::uint16_t>(value >> 16));
        return;
    }
    if (PciConfigSpace::Decodes(port) && PciConfigSpace::Decodes(static_cast<std::uint16_t>(port + 3))) {
        Pci->Out(port, value, 4);
        return;
    }
    // Low word first; each word write may split again into bytes.
    Out16(port, static_cast<std::uint16_t>(value));
    Out16(static_cast<std::uint16_t>(port + 2), static_cast<std::uint16_t>(value >> 16));
}

} // namespace sim::ide
