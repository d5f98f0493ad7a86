// The flash profile accessors of the device object, on the shared tables.

#include "drive/AtapiDevice.h"
#include "drive/FlashProfileTable.h"

#include <algorithm>
#include <span>

int AtapiDevice::FindProfile(const std::uint8_t* identity) const {
    return drive::FindProfileEntry(std::span<const std::uint8_t, 4>(identity, 4));
}

std::uint16_t AtapiDevice::ProfileLength(int entry) const {
    return drive::ProfileTable[static_cast<std::size_t>(entry)].Length;
}

void AtapiDevice::LoadProfile(int entry) {
    const std::span<const std::uint8_t> blob = drive::ProfileBlob(entry);
    std::copy(blob.begin(), blob.end(), OutBuffer);
}
