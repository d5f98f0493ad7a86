#pragma once

// The drive's flash-access mode: how its firmware lets a host reach the
// drive's memory, where the flash chip sits from address 0, through the ATA
// task-file registers. The firmware states its rules so:
//
// Entering. Command 80h with 2Ah in the sector number register: the drive
// stops its ATAPI work and its status reads 70h (DRDY, DF, DSC) for as long
// as the mode lasts. 80h with any other sector number is aborted.
//
// The cycle register. In the mode the sector count register drives memory
// cycles: its bit 7 is address bit 16, its bits 6..0 the step. An address
// has 20 bits: features bits 2..0 are A19..A17 (the features register's
// other bits are ignored), the cycle register's bit 7 is A16, cylinder high
// A15..A8 and cylinder low A7..A0. The steps:
//   15h  address set-up: ends any open cycle; the host loads the address
//        registers next.
//   20h  opens a cycle at the address the registers hold now (60h alike).
//   08h  read strobe: the byte at the cycle's address goes to the sector
//        number register.
//   42h  write strobe: the sector number register's byte is written to the
//        cycle's address (one bus write to the chip per strobe).
//   01h  ends the cycle.
//   Any other value ends the cycle and does nothing more.
// A strobe outside an open cycle does nothing. A cycle stays open after a
// strobe, so a host may poll one address with 20h, 08h, 20h, 08h, ... The
// drive acts on a cycle register write only while it is the selected
// device; the other registers may be written at any time.
//
// Leaving. Command 81h: with 04h in the sector count register the drive goes
// back to the firmware it was running (the code it runs is a copy in RAM,
// so a chip just written does not run yet); with 08h it restarts from what
// the chip holds now, as after a reset. With any other count it stays in the
// mode. A reset (SRST, DEVICE RESET) ends the mode as well. In the mode the
// drive takes commands 80h (it stays in), 81h and DEVICE RESET; it ignores
// every other command.
//
// So the drive reads address A for a host that writes:
//   drive/head = A0h/B0h, sector number = 2Ah, command = 80h; status 70h;
//   features = A19..A17; sector count = A16<<7 | 15h; cylinder high = A15..A8;
//   cylinder low = A7..A0; status 70h;
//   sector count = A16<<7 | 20h, then A16<<7 | 08h; read sector number;
//   sector count = 04h, command = 81h.
// and writes D to A with, after the address: sector number = D, sector
// count = A16<<7 | 20h (or 60h), A16<<7 | 42h, A16<<7 | 01h.

#include <cstdint>
#include <optional>

namespace sim::ide {

class JedecFlashChip;

// The registers that hold an address and the data byte in the mode.
struct FlashAccessRegisters {
    std::uint8_t Features = 0;
    std::uint8_t SectorNumber = 0;
    std::uint8_t CylinderLow = 0;
    std::uint8_t CylinderHigh = 0;
};

class FlashAccessMode {
public:
    static constexpr std::uint8_t EnterCommand = 0x80;
    static constexpr std::uint8_t EnterKey = 0x2A; // sector number with EnterCommand
    static constexpr std::uint8_t LeaveCommand = 0x81;
    static constexpr std::uint8_t LeaveToFirmware = 0x04; // sector count with LeaveCommand
    static constexpr std::uint8_t LeaveAndRestart = 0x08;
    static constexpr std::uint8_t Status = 0x70; // DRDY | DF | DSC

    bool Active() const { return IsActive; }
    void Enter();
    void Leave();

    // The host wrote `cycle` to the sector count register while the mode is
    // active and the drive selected. Returns the byte for the sector number
    // register when the step was a read strobe.
    std::optional<std::uint8_t> Step(std::uint8_t cycle, const FlashAccessRegisters& registers,
                                     JedecFlashChip& chip, std::uint64_t nowNs);

    static std::uint32_t AddressOf(std::uint8_t cycle, const FlashAccessRegisters& registers);

private:
    enum StepCode : std::uint8_t {
        AddressSetup = 0x15,
        OpenCycle = 0x20,
        OpenCycleWriteEnabled = 0x60,
        ReadStrobe = 0x08,
        WriteStrobe = 0x42,
        EndCycle = 0x01,
    };

    bool IsActive = false;
    bool CycleOpen = false;
    std::uint32_t CycleAddress = 0;
};

} // namespace sim::ide
