/*
 * Reaches the drive's memory through its vendor flash-access mode. EnterVendorMode sends the keyed
 * command and waits for the mode status. Each access then runs AddressPhase and a strobe sequence
 * in sector count that moves DataByte through sector number. DataByte carries bytes both ways, so
 * the unlock writes of FlashCommand and FlashCommandAt overwrite it, and a data byte must be set
 * after them. The request handlers call LeaveVendorMode even after a failed step.
 */
#include "ZRZSYS/DriveMemory.h"

#include "ZRZSYS/TaskFile.h"

namespace zrzsys {
namespace {

// The vendor command that switches the drive into, and out of, its
// flash-access mode; the key in sector number; the sector count that asks
// to leave.
constexpr UCHAR VendorCommandEnter = 0x80;
constexpr UCHAR VendorCommandLeave = 0x81;
constexpr UCHAR VendorKey = 0x2A;
constexpr UCHAR VendorLeaveCount = 4;

struct UnlockAddresses {
    ULONG First;
    ULONG Second;
};

constexpr UnlockAddresses Standard{0x5555, 0x2AAA};
constexpr UnlockAddresses Alternate{0xAAAA, 0x5555};
constexpr UCHAR UnlockFirst = 0xAA;
constexpr UCHAR UnlockSecond = 0x55;

// Any non-zero AltAddressing picks the 0xAAAA/0x5555 pair; it is read on every call, so a change
// takes effect at the next command.
const UnlockAddresses& Unlock(const DriverState& state) {
    return state.AltAddressing != 0 ? Alternate : Standard;
}

// Goes through DataByte, so after it returns DataByte holds value and no longer what a caller put
// there.
bool WriteByteAt(DriverState& state, ULONG address, UCHAR value) {
    state.DataByte = value;
    return MemoryWrite(state, address);
}

} // namespace

bool EnterVendorMode(DriverState& state) {
    SelectDevice(state);
    WriteRegister(state, SectorNumber, VendorKey);
    WriteRegister(state, CommandStatus, VendorCommandEnter);
    SelectDevice(state);
    if (!WaitEqual(state, StatusVendorMode)) {
        DbgPrint("Zrz.SYS0: Error Occur\n");
        return false;
    }
    return true;
}

// Writes to whichever device was selected last. With a shared channel, XOR 0x10 flips the select,
// e.g. 0xA0 (master) becomes 0xB0 (slave).
void LeaveVendorMode(DriverState& state) {
    WriteRegister(state, SectorCount, VendorLeaveCount);
    WriteRegister(state, CommandStatus, VendorCommandLeave);
    if (state.SharedChannel != 0) {
        // Leave the disk of the channel selected, as the disk's driver
        // expects to find it.
        WriteRegister(state, DriveHead, static_cast<UCHAR>(state.Select ^ 0x10));
    }
}

void WriteBankFeatures(DriverState& state, ULONG address) {
    WriteRegister(state, Features, BankFeatures(address));
}

// Example: address 0x12345 gives sector count 0x80 | 0x15 = 0x95, cylinder high 0x23 and cylinder
// low 0x45; its bits 19..17 (here 0) go only through WriteBankFeatures.
void LatchOnly(DriverState& state, ULONG address) {
    WriteRegister(state, SectorCount, static_cast<UCHAR>(BankBit(address) | LatchAddress));
    WriteRegister(state, CylinderHigh, static_cast<UCHAR>(address >> 8));
    WriteRegister(state, CylinderLow, static_cast<UCHAR>(address));
}

bool AddressPhase(DriverState& state, ULONG address) {
    SelectDevice(state);
    WriteBankFeatures(state, address);
    LatchOnly(state, address);
    return WaitEqual(state, StatusVendorMode);
}

bool MemoryWrite(DriverState& state, ULONG address) {
    if (!AddressPhase(state, address)) {
        return false;
    }
    const UCHAR bank = BankBit(address);
    SelectDevice(state);
    WriteRegister(state, SectorNumber, state.DataByte);
    WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | StrobeBegin));
    WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | StrobeWrite));
    WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | StrobeEnd));
    return true;
}

// Neither selects nor waits, so the address must already be latched and the mode status seen; of
// address only the bank bit is used.
UCHAR StrobeByte(DriverState& state, ULONG address) {
    const UCHAR bank = BankBit(address);
    WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | StrobeBegin));
    WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | StrobeRead));
    return ReadRegister(state, SectorNumber);
}

bool MemoryRead(DriverState& state, ULONG address) {
    if (!AddressPhase(state, address)) {
        return false;
    }
    state.DataByte = StrobeByte(state, address);
    return true;
}

bool FlashCommand(DriverState& state, UCHAR command) {
    return FlashCommandAt(state, Unlock(state).First, command);
}

bool FlashCommandAt(DriverState& state, ULONG address, UCHAR command) {
    const UnlockAddresses& unlock = Unlock(state);
    return WriteByteAt(state, unlock.First, UnlockFirst) && WriteByteAt(state, unlock.Second, UnlockSecond) &&
           WriteByteAt(state, address, command);
}

// Counting starts at 2 for the two reads before the loop. It stops once bit 6 agrees (0x40 then
// 0x00 keeps reading, 0x00 then 0x00 stops) or after ToggleReads reads, and returns true either
// way.
bool ToggleWait(DriverState& state) {
    if (!MemoryRead(state, 0)) {
        return false;
    }
    UCHAR previous = state.DataByte;
    if (!MemoryRead(state, 0)) {
        return false;
    }
    UCHAR current = state.DataByte;
    for (ULONG reads = 2; reads < ToggleReads && ((previous ^ current) & 0x40) != 0; ++reads) {
        if (!MemoryRead(state, 0)) {
            return false;
        }
        previous = current;
        current = state.DataByte;
    }
    return true;
}

} // namespace zrzsys
