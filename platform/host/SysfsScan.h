#pragma once

// The optical drives of this Linux system as sysfs describes them: each
// /sys/block/srN whose SCSI device has type 5, in kernel order, with its SCSI
// generic node, its H:C:T:L address and the bus it hangs on.

#include "platform/win32/Backend.h"

#include <filesystem>
#include <string>
#include <vector>

namespace host {

struct OpticalDevice {
    std::string BlockName;   // "sr0"
    std::string GenericName; // "sg1", empty when the sg driver is not loaded
    bool HasAddress = false;
    win32::DriveAddress Address; // port = host, path = channel, target, lun
    STORAGE_BUS_TYPE Bus = BusTypeUnknown;
};

// `sysRoot` is "/sys" on a running system; tests point it at a fixture tree.
std::vector<OpticalDevice> ScanOpticalDevices(const std::filesystem::path& sysRoot);

// "1:0:2:0" into port 1, path 0, target 2, lun 0; false when it is not four
// numbers of 0..255.
bool ParseHctl(const std::string& text, win32::DriveAddress& address);

} // namespace host
