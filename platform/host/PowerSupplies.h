#pragma once

// The machine's power supply as the kernel's power_supply class shows it
// under /sys/class/power_supply: AC adapters and USB supplies with their
// `online`, system batteries with their `status` and `capacity`. Batteries
// of devices (a wireless mouse, `scope` Device) are not the machine's.

#include "platform/win32/Structures.h"

#include <filesystem>

namespace host {

// `sysRoot` is "/sys" on a running system; tests point it at a fixture tree.
// A machine that lists no supply at all is taken for a desktop on AC power.
SYSTEM_POWER_STATUS ReadPowerStatus(const std::filesystem::path& sysRoot);

} // namespace host
