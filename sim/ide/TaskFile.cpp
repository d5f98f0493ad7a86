/*
 * Holds the register behaviour every device on a channel shares and leaves command handling to the
 * derived device's hooks. Each host access first calls CatchUp with the channel's time. CatchUp
 * ends a busy period that has run out and runs the continuation stored with it, which may start
 * the next period or offer a data block. Devices start work with BeginBusy or BusyUntil and move
 * data with OfferBlock or AwaitBlock. They hear back through BlockRead and BlockWritten once the
 * host has moved the last word.
 */
#include "sim/ide/TaskFile.h"

#include "sim/Trace.h"

#include <algorithm>
#include <cstdio>

namespace sim::ide {

TaskFile::TaskFile(std::string name, Trace& log) : Name(std::move(name)), Log(log) {}

TaskFile::~TaskFile() = default;

void TaskFile::CatchUp(std::uint64_t nowNs) {
    // Now never steps back, even when an access brings an earlier time.
    Now = std::max(Now, nowNs);
    // A completion may start the next busy period (the next data block).
    while (BusyEndNs != 0 && Now >= BusyEndNs) {
        BusyEndNs = 0;
        Status = static_cast<std::uint8_t>(Status & ~status::Bsy);
        // The continuation is moved out before it runs so that it can store a new one. BusyUntil
        // puts any new end after Now, so the loop stops once the periods reach the present.
        auto then = std::move(AfterBusy);
        AfterBusy = nullptr;
        if (then) {
            then();
        }
    }
}

std::uint8_t TaskFile::Read(AtaRegister reg, std::uint64_t nowNs) {
    CatchUp(nowNs);
    // Goes by CurrentStatus, so a device busy with work of its own also answers every register
    // with its status.
    if (Busy()) {
        return CurrentStatus();
    }
    switch (reg) {
    case AtaRegister::Data:
        return 0xFF; // the data register moves words only
    case AtaRegister::ErrorFeatures:
        return Error;
    case AtaRegister::SectorCount:
        return SectorCount;
    case AtaRegister::SectorNumber:
        return SectorNumber;
    case AtaRegister::CylinderLow:
        return CylinderLow;
    case AtaRegister::CylinderHigh:
        return CylinderHigh;
    case AtaRegister::DriveHead:
        return DriveHead;
    case AtaRegister::StatusCommand:
        return CurrentStatus();
    }
    return 0xFF;
}

std::uint8_t TaskFile::ReadAlternateStatus(std::uint64_t nowNs) {
    CatchUp(nowNs);
    return CurrentStatus();
}

void TaskFile::Write(AtaRegister reg, std::uint8_t value, bool selected, std::uint64_t nowNs) {
    CatchUp(nowNs);
    // Commands skip the BSY/DRQ check below; Command decides for itself whether to take one while
    // busy.
    if (reg == AtaRegister::StatusCommand) {
        // A device held in reset takes no command.
        if (selected && !(DeviceControl & control::Srst)) {
            Command(value);
        }
        return;
    }
    if (CurrentStatus() & (status::Bsy | status::Drq)) {
        return;
    }
    switch (reg) {
    case AtaRegister::ErrorFeatures:
        Features = value;
        break;
    case AtaRegister::SectorCount:
        SectorCount = value;
        break;
    case AtaRegister::SectorNumber:
        SectorNumber = value;
        break;
    case AtaRegister::CylinderLow:
        CylinderLow = value;
        break;
    case AtaRegister::CylinderHigh:
        CylinderHigh = value;
        break;
    case AtaRegister::DriveHead:
        DriveHead = value;
        break;
    case AtaRegister::Data:
    case AtaRegister::StatusCommand:
        return;
    }
    // RegisterWritten only hears of a value that was stored.
    RegisterWritten(reg, selected);
}

std::uint16_t TaskFile::ReadData(std::uint64_t nowNs) {
    CatchUp(nowNs);
    if (Block != Transfer::ToHost || !(Status & status::Drq)) {
        return 0x0000; // no data phase: nothing drives the bus, as QEMU's PIIX reads
    }
    const auto byte = [this](std::size_t i) -> std::uint16_t {
        return i < BlockBytes.size() ? BlockBytes[i] : 0;
    };
    // An odd-length block ends with a word whose high byte is 0. For 5 bytes, the third read
    // returns byte 4 and 00h, and position 6 ends the block.
    const std::uint16_t word = static_cast<std::uint16_t>(byte(BlockPosition) | byte(BlockPosition + 1) << 8);
    BlockPosition += 2;
    if (BlockPosition >= BlockBytes.size()) {
        Block = Transfer::None;
        // DRQ is cleared before BlockRead so that the device can offer the next block from there.
        Status = static_cast<std::uint8_t>(Status & ~status::Drq);
        BlockRead();
    }
    return word;
}

void TaskFile::WriteData(std::uint16_t value, std::uint64_t nowNs) {
    CatchUp(nowNs);
    if (Block != Transfer::FromHost || !(Status & status::Drq)) {
        return;
    }
    BlockBytes[BlockPosition] = static_cast<std::uint8_t>(value);
    // Of an odd-length block's last word only the low byte is kept.
    if (BlockPosition + 1 < BlockBytes.size()) {
        BlockBytes[BlockPosition + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    BlockPosition += 2;
    if (BlockPosition >= BlockBytes.size()) {
        Block = Transfer::None;
        Status = static_cast<std::uint8_t>(Status & ~status::Drq);
        // The block is moved out first, so BlockWritten can call AwaitBlock for the next block
        // while it still reads this one.
        const std::vector<std::uint8_t> block = std::move(BlockBytes);
        BlockBytes.clear();
        BlockWritten(block);
    }
}

void TaskFile::WriteDeviceControl(std::uint8_t value, std::uint64_t nowNs) {
    CatchUp(nowNs);
    const bool wasReset = DeviceControl & control::Srst;
    const bool reset = value & control::Srst;
    DeviceControl = value;
    // Only a change of SRST acts; rewriting the register with SRST still set does not reset again.
    // While SRST is held, BSY stands with no end time, so CatchUp never clears it; only releasing
    // SRST does, and SoftReset starts from a status of 0.
    if (reset && !wasReset) {
        DropCommand();
        Status = status::Bsy;
    } else if (!reset && wasReset) {
        Status = 0x00;
        SoftReset();
    }
}

void TaskFile::BeginBusy(std::uint64_t lengthNs, std::function<void()> then) {
    // Measured from the last time caught up, not from the end of an earlier period.
    BusyUntil(Now + lengthNs, std::move(then));
}

void TaskFile::BusyUntil(std::uint64_t endNs, std::function<void()> then) {
    // Keeps only DRDY and DSC, so DRQ and ERR clear as the period begins. Any pending continuation
    // is replaced.
    Status = static_cast<std::uint8_t>((Status & (status::Drdy | status::Dsc)) | status::Bsy);
    BusyEndNs = std::max(endNs, Now + 1);
    AfterBusy = std::move(then);
}

void TaskFile::OfferBlock(std::vector<std::uint8_t> block) {
    Block = Transfer::ToHost;
    BlockBytes = std::move(block);
    BlockPosition = 0;
    // BSY is left as it was.
    Status = static_cast<std::uint8_t>(Status | status::Drq);
}

void TaskFile::AwaitBlock(std::size_t length) {
    Block = Transfer::FromHost;
    BlockBytes.assign(length, 0);
    BlockPosition = 0;
    Status = static_cast<std::uint8_t>(Status | status::Drq);
}

void TaskFile::DropCommand() {
    BusyEndNs = 0;
    AfterBusy = nullptr;
    Block = Transfer::None;
    BlockBytes.clear();
    BlockPosition = 0;
    // Other status bits, such as DRDY and ERR, stay.
    Status = static_cast<std::uint8_t>(Status & ~(status::Bsy | status::Drq));
}

void TaskFile::Abort() {
    DropCommand();
    Error = error::Abrt;
    // The whole status is replaced, so DSC clears as well.
    Status = status::Drdy | status::Err;
}

void TaskFile::NoteAt(std::uint64_t atNs, std::string_view text) const {
    char head[32];
    // Seconds with six decimals, padded to fourteen characters: 1500000000 ns gives 1.500000.
    std::snprintf(head, sizeof head, "%14.6f ", static_cast<double>(atNs) / 1e9);
    std::string line = head;
    line += Name;
    line += ": ";
    line += text;
    Log.Note(line);
}

} // namespace sim::ide
