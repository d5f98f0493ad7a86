#pragma once

// PCI configuration mechanism #1: the host writes an address to 0xCF8
// (bit 31 enable, bus in 23..16, device in 15..11, function in 10..8,
// register in 7..2) and moves the register's bytes through 0xCFC..0xCFF.
// Only 32-bit accesses reach the address register; with the enable bit
// clear, or where no function answers, the data port reads all ones.
// Thread-safe.

#include "sim/MachineConfig.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

namespace sim {
class VirtualClock;
}

namespace sim::ide {

// One function's 256 configuration bytes and the bits software may change.
struct PciFunction {
    std::array<std::uint8_t, 256> Bytes{};
    std::array<std::uint8_t, 256> Writable{};
};

class PciConfigSpace {
public:
    static constexpr std::uint16_t AddressPort = 0xCF8;
    static constexpr std::uint16_t DataPort = 0xCFC;

    PciConfigSpace(const PciBusConfig& config, VirtualClock& clock);

    static bool Decodes(std::uint16_t port) { return port >= AddressPort && port <= DataPort + 3; }

    // `width` 1, 2 or 4 bytes.
    std::uint32_t In(std::uint16_t port, unsigned width);
    void Out(std::uint16_t port, std::uint32_t value, unsigned width);

private:
    PciFunction* Target();

    VirtualClock& Clock;
    std::mutex Lock;
    std::uint32_t Address = 0;
    std::map<std::uint8_t, PciFunction> Functions; // bus 0, by device << 3 | function
};

} // namespace sim::ide
