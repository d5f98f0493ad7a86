#pragma once

// The flash parts a simulated drive can carry: what each answers to the
// software identification command, how it is programmed, how large it is.
// The drive's own data, kept apart from what the update utility knows.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim::ide {

enum class ProgramKind : std::uint8_t {
    PageWrite = 0,   // 128-byte pages, each erased and programmed by one write cycle
    ByteProgram = 1, // one program command per byte, erased beforehand
};

struct FlashPart {
    // Part numbers this row answers to, separated by '/'.
    const char* PartNumbers;
    std::uint8_t Maker;
    std::uint8_t Device;
    ProgramKind Kind;
    std::uint16_t SizeKiB;
    std::uint32_t SectorSize; // what one sector erase clears (page-write parts: one page)
    // A x8/x16 part used in byte mode: its command addresses are AAAAh and
    // 5555h, and its device code is at address 2.
    bool ByteModeAddressing;

    std::uint32_t SizeBytes() const { return std::uint32_t{SizeKiB} * 1024; }
};

std::span<const FlashPart> FlashParts();

// The first row that lists `partNumber` (letters compared without regard to
// case), else the first row whose codes are `maker`/`device`, else nothing.
std::optional<FlashPart> FindFlashPart(std::string_view partNumber, std::uint8_t maker, std::uint8_t device);

} // namespace sim::ide
