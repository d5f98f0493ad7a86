/*
 * Reduces the kernel's power_supply entries to one SYSTEM_POWER_STATUS. Each supply folder is read
 * in sorted order: device-scoped supplies are skipped, anything that is not a battery counts as an
 * external source, and batteries that are present add their charging state and capacity. The AC
 * line state and a rounded mean charge percentage are then derived and passed to MakePowerStatus.
 */
#include "platform/host/PowerSupplies.h"

#include "platform/win32/PowerStatus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace host {
namespace fs = std::filesystem;
namespace {

std::string Attribute(const fs::path& supply, const char* name) {
    // A missing or unreadable attribute yields an empty string, which matches none of the values
    // compared below.
    std::ifstream in(supply / name);
    std::string value;
    std::getline(in, value);
    return value;
}

std::optional<int> Number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: an empty string, "85%" or an overflowing value gives no
    // value.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

SYSTEM_POWER_STATUS ReadPowerStatus(const fs::path& sysRoot) {
    std::vector<fs::path> supplies;
    std::error_code error;
    // With the error_code overload, a missing power_supply folder simply yields no entries, so the
    // machine reads as on AC power.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(sysRoot / "class" / "power_supply", error)) {
        supplies.push_back(entry.path());
    }
    // Directory order is unspecified; sorting keeps the order in which supplies are read the same
    // from run to run.
    std::sort(supplies.begin(), supplies.end());

    bool externalListed = false;
    bool externalOnline = false;
    bool discharging = false;
    bool charging = false;
    int batteries = 0;
    int capacitySum = 0;
    for (const fs::path& supply : supplies) {
        if (Attribute(supply, "scope") == "Device") {
            continue;
        }
        if (Attribute(supply, "type") != "Battery") {
            // Mains, USB, USB_C, ...: whatever feeds the machine from outside.
            externalListed = true;
            externalOnline = externalOnline || Attribute(supply, "online") == "1";
            continue;
        }
        // Only an explicit "0" skips the battery; an absent `present` file counts it as present.
        if (Attribute(supply, "present") == "0") {
            continue; // an empty battery bay
        }
        const std::string status = Attribute(supply, "status");
        discharging = discharging || status == "Discharging";
        charging = charging || status == "Charging";
        if (const std::optional<int> capacity = Number(Attribute(supply, "capacity"))) {
            ++batteries;
            capacitySum += std::clamp(*capacity, 0, 100);
        }
    }

    // This default holds when nothing decides otherwise, including a battery that reports no
    // usable capacity and no adapter.
    BYTE acLine = AC_LINE_ONLINE;
    if (externalOnline) {
        acLine = AC_LINE_ONLINE;
    } else if (externalListed || discharging) {
        acLine = AC_LINE_OFFLINE;
    } else if (batteries > 0) {
        acLine = AC_LINE_UNKNOWN; // a battery and no word of an adapter
    }
    std::optional<int> percent;
    if (batteries > 0) {
        // Rounds the mean to the nearest integer, halves up: capacities 50 and 75 give (125 + 1) /
        // 2 = 63.
        percent = (capacitySum + batteries / 2) / batteries;
    }
    return win32::MakePowerStatus(acLine, percent, charging);
}

} // namespace host
