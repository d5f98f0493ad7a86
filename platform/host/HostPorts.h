#pragma once

// The real machine's I/O ports for the driver's port primitives: ioperm and
// the x86 in/out instructions. Port I/O needs CAP_SYS_RAWIO; without it, or
// on a machine without port I/O, reads give all ones and writes go nowhere,
// as on a bus nobody drives, and the refusal is said once on stderr.
//
// The task-file and control ports of the four IDE channels belong to the
// kernel's ATA driver while it drives the channel: a second master on its
// registers would corrupt its transfers. The first access to a channel
// therefore has its PCI function handed over from that driver
// (ChannelHandover.h), when none of the function's disks is in use and the
// process has the right to the ports; until ReleaseChannels, or until the
// object goes, the channel stays with the direct-port driver. A channel that
// cannot be handed over stays closed until then: its reads float, its writes
// are dropped, and the reason is said once.
//
// Why an explicit release rather than the driver device's close: the
// program keeps the driver's device open from its installation to its end,
// and lists the drives over the ports again after each update, so the
// channel is needed for the whole run. The release belongs to the end of
// the route; at the latest the backend, which owns this object, releases
// when the process ends, after a good update as after a failed one.

#include "platform/host/ChannelHandover.h"
#include "platform/kernel/PortIo.h"

#include <cstdint>
#include <filesystem>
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

// The ports with the channels' handover.
class HostPortAccess : public kernel::PortIo {
public:
    // Binds every PCI function handed over back to its driver and closes the
    // channels again; the next access to a channel hands it over afresh.
    // Called when the route is done, while no request is on the ports.
    virtual void ReleaseChannels() = 0;
};

// `report` hears each refusal once. Without a handover every IDE channel
// stays with the kernel's driver.
std::unique_ptr<kernel::PortIo> MakeHostPorts(std::shared_ptr<PortInstructions> instructions,
                                              std::function<void(const std::string&)> report);
std::unique_ptr<HostPortAccess> MakeHostPorts(std::shared_ptr<PortInstructions> instructions,
                                              std::shared_ptr<ChannelHandover> handover,
                                              std::function<void(const std::string&)> report);
// The real instructions and this system's channels, messages on stderr.
std::unique_ptr<HostPortAccess> MakeHostPorts(std::shared_ptr<SystemCalls> calls,
                                              std::filesystem::path sysRoot, std::filesystem::path procRoot);
std::unique_ptr<HostPortAccess> MakeHostPorts();

} // namespace host
