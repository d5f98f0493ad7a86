#pragma once

// The optical drives of this Linux system as sysfs describes them: each
// /sys/block/srN whose SCSI device has type 5, in kernel order, with its SCSI
// generic node, its H:C:T:L address and the bus it hangs on.

#include "platform/win32/Backend.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// A SCSI device's address as the kernel numbers it. Host numbers are
// system-wide and only grow while adapters come and go (a USB bridge gets a
// new one at every plug), so they are not small.
struct ScsiHctl {
    unsigned Host = 0;
    unsigned Channel = 0;
    unsigned Target = 0;
    std::uint64_t Lun = 0;
    friend bool operator==(const ScsiHctl&, const ScsiHctl&) = default;
};

struct OpticalDevice {
    std::string BlockName;   // "sr0"
    std::string GenericName; // "sg1", empty when the sg driver is not loaded
    // The SCSI device's directory under /sys/devices, which names the drive
    // by its place: parents, then H:C:T:L. Empty when sysfs has none.
    std::filesystem::path DevicePath;
    bool HasHctl = false;
    ScsiHctl Hctl;
    // The address in the small numbers the Windows port driver gives: port =
    // the rank of the drive's host among the hosts this scan saw, path =
    // channel. Missing when a number does not fit a byte.
    bool HasAddress = false;
    win32::DriveAddress Address;
    STORAGE_BUS_TYPE Bus = BusTypeUnknown;
};

// `sysRoot` is "/sys" on a running system; tests point it at a fixture tree.
std::vector<OpticalDevice> ScanOpticalDevices(const std::filesystem::path& sysRoot);

// The SCSI device directory that the device node `node` ("sg1", "sr0")
// belongs to now; empty when the node is gone.
std::filesystem::path DevicePathOfNode(const std::filesystem::path& sysRoot, const std::string& node);

// "1:0:2:0" into host 1, channel 0, target 2, lun 0; false when it is not
// four numbers.
bool ParseHctl(const std::string& text, ScsiHctl& hctl);

} // namespace host
