#pragma once

// The simulated machine's I/O port space: the four IDE channels' task-file
// registers (base 0x1F0, 0x170, 0x1E8, 0x168, device control and alternate
// status at base + 0x206) and the PCI configuration mechanism at
// 0xCF8/0xCFC. A port that nothing decodes floats: reads give all ones.
// Thread-safe: a port access is one bus cycle.

#include <cstdint>

namespace sim {

class PortSpace {
public:
    virtual ~PortSpace() = default;
    virtual std::uint8_t In8(std::uint16_t port) = 0;
    virtual std::uint16_t In16(std::uint16_t port) = 0;
    virtual std::uint32_t In32(std::uint16_t port) = 0;
    virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void Out32(std::uint16_t port, std::uint32_t value) = 0;
};

} // namespace sim
