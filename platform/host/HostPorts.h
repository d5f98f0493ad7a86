#pragma once

// The real machine's I/O ports for the driver's port primitives: ioperm and
// the x86 in/out instructions. Port I/O needs CAP_SYS_RAWIO; without it, or
// on a machine without port I/O, reads give all ones and writes go nowhere,
// as on a bus nobody drives, and the refusal is said once on stderr.
//
// The task-file and control ports of the four IDE channels are refused as
// well: while the kernel's ATA driver drives a channel, a second master on
// its registers would corrupt its transfers. Handing a channel over from
// the kernel's driver is not done here, so the driver cannot reach a drive
// on the real machine yet; what it needs besides (PCI configuration cycles)
// still works.

#include "platform/kernel/PortIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace host {

// The machine instructions, behind an interface so that the policy above is
// tested without privileges.
class PortInstructions {
public:
    virtual ~PortInstructions() = default;
    // Port access for the calling thread: 0, or -errno.
    virtual int Ioperm(std::uint16_t from, std::uint16_t count) = 0;
    virtual std::uint8_t Inb(std::uint16_t port) = 0;
    virtual std::uint16_t Inw(std::uint16_t port) = 0;
    virtual std::uint32_t Inl(std::uint16_t port) = 0;
    virtual void Outb(std::uint16_t port, std::uint8_t value) = 0;
    virtual void Outw(std::uint16_t port, std::uint16_t value) = 0;
    virtual void Outl(std::uint16_t port, std::uint32_t value) = 0;
};

std::unique_ptr<PortInstructions> MakeX86PortInstructions();

// `report` hears each refusal once.
std::unique_ptr<kernel::PortIo> MakeHostPorts(std::shared_ptr<PortInstructions> instructions,
                                              std::function<void(const std::string&)> report);
// The real instructions, refusals on stderr.
std::unique_ptr<kernel::PortIo> MakeHostPorts();

} // namespace host
