// The chip table checked against itself, and a few rows against the parts'
// data sheets as the drive makers list them.

#include "zrz/FlashChipTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

namespace {

TEST(FlashChipTable, RowsAgreeWithThemselves) {
    ASSERT_EQ(FlashChipTable.size(), 70u);
    for (std::size_t row = 0; row < UnknownFlashChip; ++row) {
        const FlashChip& chip = FlashChipTable[row];
        SCOPED_TRACE(chip.Name);
        const std::uint32_t bytes = std::uint32_t{chip.SizeKiB} * 1024;
        // Sizes are 64 KiB to 1 MiB, powers of two; a block divides the chip.
        EXPECT_TRUE(chip.SizeKiB >= 64 && chip.SizeKiB <= 1024 && (chip.SizeKiB & (chip.SizeKiB - 1)) == 0);
        ASSERT_NE(chip.BlockSize, 0u);
        EXPECT_EQ(bytes % chip.BlockSize, 0u);
        // A page-write part writes 128- or 256-byte pages; a byte-program
        // part erases sectors of at least 512 bytes.
        if (chip.Type == FlashChipType::PageWrite) {
            EXPECT_TRUE(chip.BlockSize == 0x80 || chip.BlockSize == 0x100);
        } else {
            EXPECT_GE(chip.BlockSize, 0x200u);
        }
        EXPECT_GT(std::strlen(chip.Name), 0u);
    }
    // The rows are grouped from the largest chips to the smallest.
    for (std::size_t row = 1; row < UnknownFlashChip; ++row) {
        EXPECT_LE(FlashChipTable[row].SizeKiB, FlashChipTable[row - 1].SizeKiB) << row;
    }
}

TEST(FlashChipTable, OnlyRow27RepeatsTheIdsOfAnEarlierRowAndIsNeverFound) {
    std::set<std::pair<int, int>> seen;
    std::set<std::size_t> repeats;
    for (std::size_t row = 0; row < UnknownFlashChip; ++row) {
        if (!seen.insert({FlashChipTable[row].Maker, FlashChipTable[row].Device}).second) {
            repeats.insert(row);
        }
    }
    EXPECT_EQ(repeats, (std::set<std::size_t>{27}));
    EXPECT_EQ(FindFlashChip(0x7F, 0xAF), 8);
    for (std::size_t row = 0; row < UnknownFlashChip; ++row) {
        if (row != 27) {
            EXPECT_EQ(FindFlashChip(FlashChipTable[row].Maker, FlashChipTable[row].Device), row);
        }
    }
}

TEST(FlashChipTable, UnknownIdsGiveTheLastRow) {
    EXPECT_EQ(FindFlashChip(0xFF, 0xFF), UnknownFlashChip);
    EXPECT_EQ(FindFlashChip(0x04, 0x5B), UnknownFlashChip);
    const FlashChip& unknown = FlashChipTable[UnknownFlashChip];
    EXPECT_EQ(unknown.SizeKiB, 512);
    EXPECT_STREQ(unknown.Name, "Unknown Flash Memory");
}

struct Row {
    std::size_t Index;
    std::uint8_t Maker, Device;
    FlashChipType Type;
    std::uint16_t SizeKiB;
    std::uint32_t BlockSize;
};

// Rows as the parts' data sheets give them: maker and device codes, page
// write or byte program, size and sector.
constexpr Row DataSheetRows[] = {
    {0, 0xBF, 0xD8, FlashChipType::ByteProgram, 1024, 0x10000},
    {1, 0x20, 0xEF, FlashChipType::ByteProgram, 512, 0x2000},
    {8, 0x7F, 0xAF, FlashChipType::ByteProgram, 512, 0x400},
    {16, 0xDA, 0x46, FlashChipType::PageWrite, 512, 0x100},
    {36, 0xDA, 0x45, FlashChipType::PageWrite, 256, 0x80},
    {44, 0x1F, 0xD5, FlashChipType::PageWrite, 128, 0x80},
    {60, 0x20, 0x20, FlashChipType::ByteProgram, 128, 0x4000},
    {68, 0xDA, 0xC8, FlashChipType::PageWrite, 64, 0x80},
};

TEST(FlashChipTable, RowsMatchTheDataSheets) {
    for (const Row& expected : DataSheetRows) {
        const FlashChip& chip = FlashChipTable[expected.Index];
        SCOPED_TRACE(expected.Index);
        EXPECT_EQ(chip.Maker, expected.Maker);
        EXPECT_EQ(chip.Device, expected.Device);
        EXPECT_EQ(chip.Type, expected.Type);
        EXPECT_EQ(chip.SizeKiB, expected.SizeKiB);
        EXPECT_EQ(chip.BlockSize, expected.BlockSize);
    }
    int pageWrite = 0;
    for (const FlashChip& chip : FlashChipTable) {
        pageWrite += chip.Type == FlashChipType::PageWrite && chip.BlockSize != 0 ? 1 : 0;
    }
    EXPECT_EQ(pageWrite, 10); // W29C040, W29C020CP, AT29C010A, SST29EE010, W29C011A, W29EE011P,
                              // AT29C512, AT29LV512, SST29EE512, W29C512A
}

} // namespace
