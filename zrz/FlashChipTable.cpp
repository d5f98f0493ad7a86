/*
 * Holds the flash-chip table that identification replies are looked up in, and the lookup itself.
 * Each row pairs a maker and device id byte with the chip's programming kind, size in KiB, block
 * size and name. FindFlashChip scans rows by index and returns a row number that callers use
 * directly to index FlashChipTable. The initializer must list exactly FlashChipCount rows, with
 * the unknown row last: more rows fail to compile, and fewer would leave zeroed rows at the end so
 * that index UnknownFlashChip no longer names that row.
 */
#include "zrz/FlashChipTable.h"

namespace {
// Single-letter aliases keep each row on one line; P marks chips written a page per command.
constexpr FlashChipType P = FlashChipType::PageWrite;
// B marks chips that are erased first and then written a byte per command.
constexpr FlashChipType B = FlashChipType::ByteProgram;
} // namespace

// clang-format off
const std::array<FlashChip, FlashChipCount> FlashChipTable = {{
    {0xBF, 0xD8, B, 1024, 0x10000, "SST(SST39LF/VF080)(+3.3V)"},
    {0x20, 0xEF, B, 512, 0x2000, "ST(M29W400BB)(+3.3V)"},
    {0x37, 0x34, B, 512, 0x2000, "AMIC(A29L004T)(+3.3V)"},
    {0x37, 0xB5, B, 512, 0x2000, "AMIC(A29L004U)(+3.3V)"},
    {0x37, 0x86, B, 512, 0x10000, "AMIC(AM29040A)(+5.0V)"},
    {0x1F, 0x13, B, 512, 0x4000, "ATMEL(AT49F040)(+5.0V)"},
    {0x1C, 0x04, B, 512, 0x10000, "EON(EN29F040)(+5.0V)"},
    {0x7F, 0xAE, B, 512, 0x400, "IMT(IM29F004B)(+5.0V)"},
    {0x7F, 0xAF, B, 512, 0x400, "IMT(IM29F004T)(+5.0V)"},
    {0xC2, 0xB6, B, 512, 0x2000, "MXIC(MX29LV004B)(+5.0V)"},
    {0xC2, 0xB5, B, 512, 0x2000, "MXIC(MX29LV004T)(+5.0V)"},
    {0xC2, 0x4F, B, 512, 0x10000, "MXIC(MX29LV040)(+3.3V)"},
    {0xC2, 0xA4, B, 512, 0x10000, "MXIC(MX29F040)(+5.0V)"},
    {0xBF, 0xD7, B, 512, 0x1000, "SST(SST39LV/VF040)(+3.3V)"},
    {0xBF, 0xB7, B, 512, 0x1000, "SST(SST39SF040)(+5.0V)"},
    {0xBF, 0x87, B, 512, 0x1000, "SST(SST39VF040)(+3.3V)"},
    {0xDA, 0x46, P, 512, 0x100, "WINBOND(W29C040)(+5.0V)"},
    {0x37, 0x8C, B, 256, 0x2000, "AMIC(A29002L)"},
    {0x37, 0x0D, B, 256, 0x2000, "AMIC(A29002U)"},
    {0x1F, 0x07, B, 256, 0x2000, "ATMEL(AT49F002(N))"},
    {0x1F, 0x08, B, 256, 0x2000, "ATMEL(AT49F002(N)T)"},
    {0x8C, 0x00, B, 256, 0x2000, "EFST(F49B002UA)"},
    {0x1C, 0x92, B, 256, 0x2000, "EON(EN29F002/EN29F002NT)"},
    {0x1C, 0x97, B, 256, 0x2000, "EON(EN29F002/EN29F002NB)"},
    {0xAD, 0xB0, B, 256, 0x10000, "HYUNDAI(HY29F002T)"},
    {0x7F, 0xA1, B, 256, 0x200, "IMT(IM29002T)"},
    {0x7F, 0xA2, B, 256, 0x200, "IMT(IM29002B)"},
    {0x7F, 0xAF, B, 256, 0x200, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"}, // shadowed by row 8
    {0x40, 0x02, B, 256, 0x200, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0xA2, B, 256, 0x200, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    {0xC2, 0xB0, B, 256, 0x2000, "MXIC(MX29F002T)"},
    {0xC2, 0x34, B, 256, 0x2000, "MXIC(MX29F002B)"},
    {0x9D, 0x1D, B, 256, 0x20000, "PMC(PM29F002T)"},
    {0xBF, 0xB6, B, 256, 0x1000, "SST(SST39SF020)"},
    {0xBF, 0xD6, B, 256, 0x1000, "SST(SST39VF020)"},
    {0xDA, 0x0B, B, 256, 0x20000, "WIBOND(W49F002U)"},
    {0xDA, 0x45, P, 256, 0x80, "WINBOND(W29C020CP)"},
    {0xDA, 0xB5, B, 256, 0x1000, "WINBOND(W39L020)"},
    {0x01, 0x20, B, 128, 0x4000, "AMD(AM29F010)/NEX(NX29F010)"},
    {0x01, 0xED, B, 128, 0x1000, "AMD(AM29LV001BT)"},
    {0x01, 0x6D, B, 128, 0x1000, "AMD(AM29LV001BB)"},
    {0x9D, 0x1C, B, 128, 0x1000, "PMC(PM39LV010R)"},
    {0x37, 0xA1, B, 128, 0x1000, "AMIC(A29001/290011)"},
    {0x37, 0x4C, B, 128, 0x1000, "AMIC(A29001/290011U)"},
    {0x1F, 0xD5, P, 128, 0x80, "ATMEL(AT29C010A)"},
    {0x1F, 0x05, B, 128, 0x2000, "ATMEL(AT49F001N)"},
    {0x1F, 0x04, B, 128, 0x2000, "ATMEL(AT49F001NT)"},
    {0x40, 0x01, B, 128, 0x200, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    {0x40, 0xA1, B, 128, 0x200, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    {0xC2, 0x18, B, 128, 0x1000, "MXIC(MX29F001T)"},
    {0xC2, 0x19, B, 128, 0x1000, "MXIC(MX29F001B)"},
    {0xBF, 0x01, B, 128, 0x1000, "SST(SST27SF010)"},
    {0xBF, 0x07, P, 128, 0x80, "SST(SST29EE010)"},
    {0xBF, 0xD5, B, 128, 0x1000, "SST(SST39VF010)"},
    {0xBF, 0xB5, B, 128, 0x1000, "SST(SST39SF010)"},
    {0x7F, 0xA0, B, 128, 0x200, "IMT(IM29001T)"},
    {0x7F, 0xA3, B, 128, 0x200, "IMT(IM29001B)"},
    {0xDA, 0xC1, P, 128, 0x80, "WINBOND(W29C011A)"},
    {0xDA, 0x06, P, 128, 0x80, "WINBOND(W29EE011P)"},
    {0xDA, 0xA1, B, 128, 0x1000, "WINBOND(W39F010)"},
    {0x20, 0x20, B, 128, 0x4000, "ST (M29F010B)"},
    {0x1F, 0x03, B, 64, 0x10000, "ATMEL(AT49F512)"},
    {0x1F, 0x5D, P, 64, 0x80, "ATMEL(AT29C512)"},
    {0x1F, 0x3D, P, 64, 0x80, "ATMEL(AT29LV512)"},
    {0xC2, 0x17, B, 64, 0x1000, "MXIC(MX29F512T)"},
    {0xBF, 0x5D, P, 64, 0x80, "SST(SST29EE512)"},
    {0xBF, 0xB4, B, 64, 0x1000, "SST(SST39SF512)"},
    {0xBF, 0xD4, B, 64, 0x1000, "SST(SST39VF512)"},
    {0xDA, 0xC8, P, 64, 0x80, "WINBOND(W29C512A/W29EE512)"},
    {0xFF, 0xFF, P, 512, 0, "Unknown Flash Memory"},
}};
// clang-format on

std::uint8_t FindFlashChip(std::uint8_t maker, std::uint8_t device) {
    // The bound stops before the last row, so its 0xFF/0xFF ids are never compared; a chip that
    // answers 0xFF/0xFF reaches that row only through the fall-through. The scan goes in order, so
    // for maker 0x7F and device 0xAF it stops at row 8 and never reaches the MOSEL row with the
    // same ids.
    for (std::uint8_t row = 0; row < UnknownFlashChip; ++row) {
        // Both ids must match; a maker match alone does not select a row.
        if (FlashChipTable[row].Maker == maker && FlashChipTable[row].Device == device) {
            // The index is below 69, so it fits the return type and is a valid row.
            return row;
        }
    }
    // Callers still index the table with this value, so they read the unknown row: PageWrite, 512
    // KiB and block size 0. IdentifyFlash treats this result as not found and tries once more with
    // the alternate unlock addresses.
    return UnknownFlashChip;
}
