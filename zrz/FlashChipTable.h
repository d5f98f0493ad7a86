#pragma once

// The flash chips a drive may carry, as they answer the software
// identification command, with how each is programmed. Rows 0..68 are
// searched in order and the first match wins; the last row stands for a
// chip that is in none of them.

#include <array>
#include <cstdint>

enum class FlashChipType : std::uint8_t {
    PageWrite = 0,   // one program command per 128-byte page, no separate erase
    ByteProgram = 1, // one program command per byte, chip erase before programming
};

struct FlashChip {
    std::uint8_t Maker;
    std::uint8_t Device;
    FlashChipType Type;
    std::uint16_t SizeKiB;
    std::uint32_t BlockSize; // block or sector size in bytes; nothing reads it
    const char* Name;        // nothing displays it
};

inline constexpr std::size_t FlashChipCount = 70;
// The row that stands for a chip that is not in the table.
inline constexpr std::uint8_t UnknownFlashChip = 69;

extern const std::array<FlashChip, FlashChipCount> FlashChipTable;

// The first of rows 0..68 with these ids, or UnknownFlashChip.
std::uint8_t FindFlashChip(std::uint8_t maker, std::uint8_t device);
