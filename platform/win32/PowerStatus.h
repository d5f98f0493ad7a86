#pragma once

// SYSTEM_POWER_STATUS from what a machine's power supply says, the same for
// every machine.

#include "platform/win32/Structures.h"

#include <optional>

namespace win32 {

// `acLine` is AC_LINE_ONLINE, AC_LINE_OFFLINE or AC_LINE_UNKNOWN;
// `batteryPercent` the charge left of the machine's battery (none when it has
// none). The battery's level flags follow Windows' bands: high above 66 %,
// low below 33 %, critical (and low) below 5 %.
inline SYSTEM_POWER_STATUS MakePowerStatus(BYTE acLine, std::optional<int> batteryPercent, bool charging) {
    SYSTEM_POWER_STATUS status{};
    status.ACLineStatus = acLine;
    status.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
    status.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
    if (!batteryPercent) {
        status.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
        status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
        return status;
    }
    const int percent = *batteryPercent < 0 ? 0 : (*batteryPercent > 100 ? 100 : *batteryPercent);
    status.BatteryLifePercent = static_cast<BYTE>(percent);
    if (percent > 66) {
        status.BatteryFlag = BATTERY_FLAG_HIGH;
    } else if (percent < 5) {
        status.BatteryFlag = BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL;
    } else if (percent < 33) {
        status.BatteryFlag = BATTERY_FLAG_LOW;
    }
    if (charging) {
        status.BatteryFlag |= BATTERY_FLAG_CHARGING;
    }
    return status;
}

} // namespace win32
