#pragma once

// Flash profiles: drive-side data for the drive's flash chip, picked by the
// chip identity that the drive reports in its flash information. The program
// sends the blob unchanged before an image; a drive checks that the profile
// it receives was made for its own chip.

#include "drive/FlashProfileStore.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace drive {

struct ProfileEntry {
    std::array<std::uint8_t, 4> Identity; // flash maker, device, two more identity bytes
    std::uint16_t Length;                 // blob length in bytes
};

inline constexpr std::size_t ProfileCount = 28;
inline constexpr std::size_t ProfileBlobCount = 23;

// One row per entry; entries that share a group number with the entry before
// them share its blob (and have its length).
inline constexpr std::array<ProfileEntry, ProfileCount> ProfileTable = {{
    {{0xDA, 0xC8, 0x00, 0x00}, 314},  {{0xBF, 0xB4, 0x00, 0x00}, 452},  {{0xBF, 0xD6, 0x00, 0x01}, 1280},
    {{0xBF, 0xB6, 0x00, 0x01}, 1280}, {{0x37, 0x8C, 0x00, 0x01}, 1280}, {{0xBF, 0xD7, 0x00, 0x03}, 998},
    {{0x37, 0x0D, 0x00, 0x02}, 796},  {{0xBF, 0xB6, 0x00, 0x02}, 694},  {{0xBF, 0xD6, 0x00, 0x02}, 694},
    {{0xDA, 0xB5, 0x00, 0x02}, 698},  {{0xDA, 0xB5, 0x00, 0x01}, 1280}, {{0xBF, 0xD7, 0x00, 0x04}, 854},
    {{0xC2, 0xB6, 0x00, 0x03}, 830},  {{0xDA, 0x46, 0x00, 0x03}, 742},  {{0x37, 0xB5, 0x00, 0x03}, 946},
    {{0xC2, 0xB6, 0x00, 0x07}, 798},  {{0xDA, 0x46, 0x00, 0x07}, 710},  {{0x37, 0xB5, 0x00, 0x04}, 942},
    {{0x37, 0xB5, 0x00, 0x07}, 802},  {{0x9D, 0x3E, 0x00, 0x04}, 986},  {{0xDA, 0xB6, 0x00, 0x07}, 754},
    {{0xBF, 0xD8, 0x00, 0x05}, 1234}, {{0x01, 0x37, 0x00, 0x05}, 1234}, {{0xC2, 0x37, 0x00, 0x05}, 1234},
    {{0xC2, 0x38, 0x00, 0x05}, 1234}, {{0xBF, 0xD8, 0x00, 0x06}, 1078}, {{0x01, 0x37, 0x00, 0x06}, 1122},
    {{0xC2, 0x37, 0x00, 0x06}, 1138},
}};

inline constexpr std::array<std::uint32_t, ProfileCount> ProfileGroups = {
    0, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 19, 19, 19, 20, 21, 22,
};

// Index of the first entry whose identity equals `identity`, or -1.
int FindProfileEntry(std::span<const std::uint8_t, 4> identity);

// Offset of entry k's blob in ProfileStore: after the blobs of all lower groups.
std::size_t ProfileBlobOffset(int entry);

// Entry k's blob.
std::span<const std::uint8_t> ProfileBlob(int entry);

// How a profile travels to the drive: WRITE BUFFER offset and mode-specific
// control byte, the header put in front of the blob, and the transfer length.
struct ProfileTransfer {
    std::uint32_t Offset;
    std::uint8_t Control;
    std::size_t HeaderLength; // 4 (identity) or 6 (identity and big-endian length)
    std::size_t Length;       // bytes sent, header included
};
ProfileTransfer ProfileTransferFor(int entry);

} // namespace drive
