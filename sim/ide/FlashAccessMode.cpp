/*
 * Keeps the mode's on/off state and at most one open memory cycle; Step decodes each cycle
 * register write and forwards strobes to the chip at the address latched when the cycle opened.
 */
#include "sim/ide/FlashAccessMode.h"

#include "sim/ide/JedecFlashChip.h"

namespace sim::ide {

void FlashAccessMode::Enter() {
    IsActive = true;
    CycleOpen = false;
}

void FlashAccessMode::Leave() {
    IsActive = false;
    CycleOpen = false;
}

// Features 05h, cycle A0h, cylinder high 12h and low 34h give address B1234h.
std::uint32_t FlashAccessMode::AddressOf(std::uint8_t cycle, const FlashAccessRegisters& registers) {
    return (registers.Features & 0x07u) << 17 | (cycle & 0x80u) << 9 |
           std::uint32_t{registers.CylinderHigh} << 8 | registers.CylinderLow;
}

std::optional<std::uint8_t> FlashAccessMode::Step(std::uint8_t cycle, const FlashAccessRegisters& registers,
                                                  JedecFlashChip& chip, std::uint64_t nowNs) {
    // Bit 7 is address bit 16, so it is dropped to find the step; strobes use the address latched
    // at open, not the registers as they stand.
    switch (cycle & 0x7F) {
    case OpenCycle:
    case OpenCycleWriteEnabled:
        CycleAddress = AddressOf(cycle, registers);
        CycleOpen = true;
        return std::nullopt;
    case ReadStrobe:
        if (CycleOpen) {
            return chip.Read(CycleAddress, nowNs);
        }
        return std::nullopt;
    case WriteStrobe:
        if (CycleOpen) {
            chip.Write(CycleAddress, registers.SectorNumber, nowNs);
        }
        return std::nullopt;
    case AddressSetup:
    case EndCycle:
    default:
        CycleOpen = false;
        return std::nullopt;
    }
}

} // namespace sim::ide
