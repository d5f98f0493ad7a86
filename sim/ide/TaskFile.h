#pragma once

// One device on an IDE channel as the host's register accesses reach it:
// the task-file registers it holds, the device-control register, its busy
// time and its PIO data blocks. What a device does with a command is its
// own (AtaDisk, AtapiTaskFile).
//
// The rules every device here keeps, as the ATA standard states them:
// - Writes to the task-file registers reach both devices of a channel; each
//   device ignores them while its status has BSY or DRQ set.
// - While BSY is set, a read of any command block register returns the
//   status.
// - Only the selected device (DEV in the drive/head register) takes a
//   command; a command written while BSY or DRQ is set is not taken (a
//   device may name commands it takes all the same).
// - SRST in the device-control register resets both devices: BSY while the
//   bit is set, the device's reset state once it is cleared.
// - Data moves in DRQ blocks through the 16-bit data register, the first
//   byte of a pair in the low half.
//
// Not thread-safe: the channel serialises the accesses. Times are the
// channel's virtual time in nanoseconds.

#include "sim/ide/AtaRegisters.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {
class Trace;
}

namespace sim::ide {

class TaskFile {
public:
    // `name` heads the device's trace lines ("ide1.0 D").
    TaskFile(std::string name, Trace& log);
    virtual ~TaskFile();
    TaskFile(const TaskFile&) = delete;
    TaskFile& operator=(const TaskFile&) = delete;

    // False when the device no longer answers on the bus.
    virtual bool Present() const { return true; }

    std::uint8_t Read(AtaRegister reg, std::uint64_t nowNs);
    std::uint8_t ReadAlternateStatus(std::uint64_t nowNs);
    void Write(AtaRegister reg, std::uint8_t value, bool selected, std::uint64_t nowNs);
    std::uint16_t ReadData(std::uint64_t nowNs);
    void WriteData(std::uint16_t value, std::uint64_t nowNs);
    void WriteDeviceControl(std::uint8_t value, std::uint64_t nowNs);

    // Flags of a row of a device's command decoder.
    enum CommandFlag : unsigned {
        TakenWhileBusy = 1u << 0,     // taken with BSY or DRQ set (DEVICE RESET)
        TakenInFlashAccess = 1u << 1, // taken in the drive's flash-access mode
    };

protected:
    // The command the host wrote while this device was selected.
    virtual void Command(std::uint8_t opcode) = 0;
    // SRST was released: the device's state after a software reset.
    virtual void SoftReset() = 0;
    // The status as the device shows it now (a disk busy with work of its own
    // shows BSY).
    virtual std::uint8_t CurrentStatus() const { return Status; }
    // A task-file register was written and taken.
    virtual void RegisterWritten(AtaRegister /*reg*/, bool /*selected*/) {}
    // The host has read the whole of the block offered, or written the whole
    // of the block awaited.
    virtual void BlockRead() {}
    virtual void BlockWritten(std::span<const std::uint8_t> /*block*/) {}

    // Busy for `lengthNs`, then `then` runs (at the first access after).
    void BeginBusy(std::uint64_t lengthNs, std::function<void()> then);
    void BusyUntil(std::uint64_t endNs, std::function<void()> then);
    // A DRQ block towards the host, or one the host is to write.
    void OfferBlock(std::vector<std::uint8_t> block);
    void AwaitBlock(std::size_t length);
    // Ends any command in progress and any data block.
    void DropCommand();
    // The command is refused: DRDY and ERR, ABRT in the error register.
    void Abort();
    // A line in the machine's trace, after the time and the device's name.
    void Note(std::string_view text) const { NoteAt(Now, text); }
    void NoteAt(std::uint64_t atNs, std::string_view text) const;
    std::uint64_t NowNs() const { return Now; }

    // The registers, as the device holds them.
    std::uint8_t Features = 0;
    std::uint8_t Error = error::DiagnosticPassed;
    std::uint8_t SectorCount = 0x01;
    std::uint8_t SectorNumber = 0x01;
    std::uint8_t CylinderLow = 0x00;
    std::uint8_t CylinderHigh = 0x00;
    std::uint8_t DriveHead = 0x00;
    std::uint8_t Status = status::Drdy | status::Dsc;
    std::uint8_t DeviceControl = 0x00;

private:
    void CatchUp(std::uint64_t nowNs);
    bool Busy() const { return (CurrentStatus() & status::Bsy) != 0; }

    std::string Name;
    Trace& Log;
    std::uint64_t Now = 0;

    std::uint64_t BusyEndNs = 0; // 0: not busy with a command
    std::function<void()> AfterBusy;

    enum class Transfer { None, ToHost, FromHost };
    Transfer Block = Transfer::None;
    std::vector<std::uint8_t> BlockBytes;
    std::size_t BlockPosition = 0;
};

} // namespace sim::ide
