#pragma once

// The simulated machine's I/O port space: four IDE channels (0x1F0, 0x170,
// 0x1E8, 0x168 and their control blocks at +206h) with the machine's ATA
// disks and ATAPI drives on them, and the PCI configuration space at
// 0xCF8/0xCFC. Anything else floats. A 16-bit or 32-bit access to an
// 8-bit register is split into byte accesses, as an ISA bus does; the data
// register of a channel moves 16-bit words (a 32-bit access: two words).
//
// A drive sits at its IdeChannel/IdeDevice when it is an ATAPI drive; when
// two drives name the same position, the first one declared takes it.

#include "sim/MachineConfig.h"
#include "sim/PortSpace.h"

#include <array>
#include <memory>
#include <vector>

namespace sim {
class OpticalDrive;
class Trace;
class VirtualClock;
} // namespace sim

namespace sim::ide {

class IdeChannel;
class PciConfigSpace;

class MachinePorts : public PortSpace {
public:
    MachinePorts(const MachineConfig& config, const std::vector<std::unique_ptr<OpticalDrive>>& drives,
                 VirtualClock& clock, Trace& log);
    ~MachinePorts() override;

    std::uint8_t In8(std::uint16_t port) override;
    std::uint16_t In16(std::uint16_t port) override;
    std::uint32_t In32(std::uint16_t port) override;
    void Out8(std::uint16_t port, std::uint8_t value) override;
    void Out16(std::uint16_t port, std::uint16_t value) override;
    void Out32(std::uint16_t port, std::uint32_t value) override;

private:
    IdeChannel* ChannelFor(std::uint16_t port);
    void Float();

    VirtualClock& Clock;
    std::array<std::unique_ptr<IdeChannel>, 4> Channels;
    std::unique_ptr<PciConfigSpace> Pci;
};

} // namespace sim::ide
