// Reading the drive's memory, and writing single bytes.

#include "ZRZSYS/DriveMemory.h"
#include "ZRZSYS/Fields.h"
#include "ZRZSYS/Requests.h"
#include "ZRZSYS/TaskFile.h"
#include "ZRZSYS/ZrzIoctl.h"

namespace zrzsys {
namespace {

// IOCTL_ZRZ_WRITE_BYTE waits this many polls for BSY to clear.
constexpr ULONG WriteBytePolls = 2000;

} // namespace

// One byte: address at 0; reply byte at 4 (filled even when a step
// failed), result at 12.
NTSTATUS ReadFlashMem(DriverState& state, UCHAR* buffer) {
    const ULONG address = GetU32(buffer, 0);
    if (!ChannelCheck(state)) {
        PutU32(buffer, 12, 0);
        return STATUS_SUCCESS;
    }
    bool ok = EnterVendorMode(state);
    WriteBankFeatures(state, address);
    ok = AddressPhase(state, address) && ok;
    SelectDevice(state);
    const UCHAR value = StrobeByte(state, address);
    LeaveVendorMode(state);
    DbgPrint("IOCTL_ZRZ_READ_FLASHMEM,InputData->Value,%x\n", value);
    PutU32(buffer, 4, value);
    PutU32(buffer, 12, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// 256 bytes from the address at 0. The bytes come back in the reply after
// the result, so the driver never writes to an address its caller names.
// The bank bits are those of the first address for all 256 bytes, so a read
// must not cross a 64 KiB bank (the program reads whole 256-byte sectors).
NTSTATUS ReadOneSectorFlashMem(DriverState& state, UCHAR* buffer) {
    const ULONG address = GetU32(buffer, flash_block::Address);
    RtlZeroMemory(buffer, sector_reply::Size);
    DbgPrint("IOCTL_ZRZ_READ_ONESECTOR_FLASHMEM\n");
    if (!ChannelCheck(state)) {
        return STATUS_SUCCESS;
    }
    bool ok = EnterVendorMode(state);
    WriteBankFeatures(state, address);
    const UCHAR bank = BankBit(address);
    for (ULONG i = 0; i < sector_reply::DataLength && ok; ++i) {
        const ULONG at = address + i;
        WriteRegister(state, SectorCount, static_cast<UCHAR>(bank | LatchAddress));
        WriteRegister(state, CylinderHigh, static_cast<UCHAR>(at >> 8));
        WriteRegister(state, CylinderLow, static_cast<UCHAR>(at));
        ok = WaitEqual(state, StatusVendorMode);
        if (ok) {
            buffer[sector_reply::Data + i] = StrobeByte(state, address);
        }
    }
    LeaveVendorMode(state);
    PutU32(buffer, sector_reply::Result, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// Single-byte program: address at 0, data at 4. Every step runs; the first
// that fails makes the result 0.
NTSTATUS WriteFlashMem(DriverState& state, UCHAR* buffer) {
    const ULONG address = GetU32(buffer, 0);
    const UCHAR data = buffer[4];
    if (!ChannelCheck(state)) {
        PutU32(buffer, 0, 0);
        return STATUS_SUCCESS;
    }
    bool ok = EnterVendorMode(state);
    WriteBankFeatures(state, address);
    ok = FlashCommand(state, 0xA0) && ok;
    state.DataByte = data;
    ok = MemoryWrite(state, address) && ok;
    ok = ToggleWait(state) && ok;
    LeaveVendorMode(state);
    DbgPrint("IOCTL_ZRZ_WRITE_FLASHMEM,jTemp:%x\n", ok ? 1 : 0);
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// A drive-memory write on an explicit channel, outside the vendor mode:
// base port at 0, data at 4, address at 8.
NTSTATUS WriteByte(DriverState&, UCHAR* buffer) {
    const USHORT base = GetU16(buffer, 0);
    const UCHAR data = buffer[4];
    const ULONG address = GetU32(buffer, 8);
    const UCHAR bank = BankBit(address);
    Out8(static_cast<USHORT>(base + Features), BankFeatures(address));
    Out8(static_cast<USHORT>(base + SectorCount), static_cast<UCHAR>(bank | LatchAddress));
    Out8(static_cast<USHORT>(base + CylinderHigh), static_cast<UCHAR>(address >> 8));
    Out8(static_cast<USHORT>(base + CylinderLow), static_cast<UCHAR>(address));
    bool ready = false;
    for (ULONG poll = 0; poll < WriteBytePolls && !ready; ++poll) {
        ready = (In8(static_cast<USHORT>(base + CommandStatus)) & StatusBsy) == 0;
    }
    if (ready) {
        Out8(static_cast<USHORT>(base + SectorNumber), data);
        Out8(static_cast<USHORT>(base + SectorCount), static_cast<UCHAR>(bank | 0x60));
        Out8(static_cast<USHORT>(base + SectorCount), static_cast<UCHAR>(bank | StrobeWrite));
        Out8(static_cast<USHORT>(base + SectorCount), static_cast<UCHAR>(bank | StrobeEnd));
    }
    PutU32(buffer, 0, ready ? 1 : 0);
    return STATUS_SUCCESS;
}

} // namespace zrzsys
