#pragma once

// Taking a legacy IDE channel from the kernel's ATA driver for the
// direct-port driver, and giving it back.
//
// On Linux the channel's ports belong to the IDE controller's PCI function
// and to the driver bound to it (ata_piix, pata_*): while that driver runs,
// a second master on the registers corrupts its transfers and eats its
// interrupts. So the function is unbound from its driver before the first
// access, and bound back to the same driver when the route is done.
// Unbinding takes every disk and drive of the function away, on both of its
// channels; it is done only when none of them is in use.
//
// Who holds a channel comes from /proc/ioports (the driver's claim nested
// under its PCI function's resource), else from the IDE functions in
// /sys/bus/pci/devices whose I/O resources, or compatibility mode, cover
// it. Files are read under a sysfs and a procfs root ("/sys" and "/proc" on
// a running system, a fixture tree in tests); bind and unbind go through
// SystemCalls::WriteSysfsAttribute. Not thread-safe: HostPorts calls it
// under its lock.

#include "platform/host/SystemCalls.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace host {

// What stands behind one channel.
struct ChannelVerdict {
    enum class Kind {
        Absent,  // nothing decodes the channel's ports
        Free,    // a controller does, with no driver holding them: the ports may be used as they are
        Driven,  // a driver holds them and its function may be unbound
        Refused, // a driver holds them and may not lose them (Message says why)
    };
    Kind What = Kind::Absent;
    std::string Function; // "0000:00:01.1"
    std::string Driver;   // "ata_piix"
    // For Refused the reason; for Absent, when the machine has no legacy
    // IDE channel at all, the one line that says so (empty otherwise).
    std::string Message;
};

class ChannelHandover {
public:
    ChannelHandover(std::shared_ptr<SystemCalls> calls, std::filesystem::path sysRoot,
                    std::filesystem::path procRoot);

    // Who holds the channel at `base` (0x1F0, 0x170, 0x1E8, 0x168) and
    // whether it may be taken; reads only.
    ChannelVerdict Inspect(std::uint16_t base) const;

    // Unbinds a Driven verdict's function from its driver (a function
    // already handed over is not unbound twice) and keeps it for Release.
    // A Free verdict needs nothing. True when the channel's ports may be
    // used; `message` says what was done, or why it failed.
    bool HandOver(std::uint16_t base, const ChannelVerdict& verdict, std::string& message);

    // Binds every function handed over back to the driver it had, last
    // first; one line for each that the kernel refused.
    std::vector<std::string> Release();

private:
    std::filesystem::path DriverControl(const std::string& driver, const char* file) const;

    struct HandedOver {
        std::string Function;
        std::string Driver;
    };

    std::shared_ptr<SystemCalls> Calls;
    std::filesystem::path SysRoot;
    std::filesystem::path ProcRoot;
    std::vector<HandedOver> Taken;
};

} // namespace host
