#pragma once

// The I/O ports as the driver's port primitives reach them on the active
// machine: the simulated machine's port space, or the real ports of this
// Linux system (ioperm and the in/out instructions, only on a channel
// handed over from its kernel driver).

#include <cstdint>

namespace kernel {

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual std::uint8_t In8(std::uint16_t port) = 0;
    virtual std::uint16_t In16(std::uint16_t port) = 0;
    virtual std::uint32_t In32(std::uint16_t port) = 0;
    virtual void Out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void Out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void Out32(std::uint16_t port, std::uint32_t value) = 0;
    // The driver's critical sections (interrupts off on a real machine).
    virtual void DisableInterrupts() = 0;
    virtual void EnableInterrupts() = 0;
};

} // namespace kernel
