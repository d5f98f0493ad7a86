#pragma once

// The drive firmware's own list of the flash profiles it takes: for each
// flash chip it may be built with, the blob in the shared profile store that
// belongs to the chip, and how the host must hand that profile over (buffer
// offset, control byte, header, transfer length). The drive checks a profile
// transfer against this list, never against the program's tables: only the
// blob bytes are common to both sides.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim {

struct ProfileLayout {
    std::array<std::uint8_t, 4> Identity; // flash information bytes 0..3 of the chip
    std::uint16_t BlobLength;             // bytes of the chip's blob
    std::uint8_t Group;                   // blob number in the store: rows of one group share a blob
    std::uint32_t Offset;                 // WRITE BUFFER buffer offset the profile goes to
    std::uint8_t Control;                 // WRITE BUFFER control byte
    std::uint8_t HeaderLength;            // 4: the identity; 6: the identity and the blob length (big-endian)
    std::uint16_t TransferLength; // bytes the drive reads: header, blob, zero pad, as far as it reaches
};

inline constexpr std::size_t ProfileLayoutCount = 28;
extern const std::array<ProfileLayout, ProfileLayoutCount> ProfileLayoutTable;

// The first row for the chip `identity`, or null when the drive has no
// profile for that chip.
const ProfileLayout* FindProfileLayout(std::span<const std::uint8_t, 4> identity);

// Row index of `layout` in ProfileLayoutTable.
int ProfileLayoutIndex(const ProfileLayout& layout);

// Where the row's blob starts in the profile store: after the blobs of all
// lower groups.
std::size_t ProfileBlobStart(const ProfileLayout& layout);

// The bytes a correct transfer of the row's profile carries: the header,
// the blob, a zero pad to an even length, cut at TransferLength.
std::array<std::uint8_t, 2048> ExpectedProfileTransfer(const ProfileLayout& layout);

} // namespace sim
