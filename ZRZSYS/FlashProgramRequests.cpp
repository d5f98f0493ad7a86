// The flash chip's command cycles: programming a 128-byte block a page or a
// byte at a time, identification, chip and sector erase.

#include "ZRZSYS/DriveMemory.h"
#include "ZRZSYS/Fields.h"
#include "ZRZSYS/Requests.h"
#include "ZRZSYS/TaskFile.h"
#include "ZRZSYS/ZrzIoctl.h"

namespace zrzsys {
namespace {

constexpr UCHAR CommandProgram = 0xA0;
constexpr UCHAR CommandIdentifyEntry = 0x90;
constexpr UCHAR CommandIdentifyExit = 0xF0;
constexpr UCHAR CommandEraseSetup = 0x80;
constexpr UCHAR CommandEraseChip = 0x10;
constexpr UCHAR CommandEraseSector = 0x30;

// A page-mode chip programs its page after the last byte; the last byte
// reads back as written once it has. Reads of it before giving up:
constexpr ULONG PageCompletionReads = 0x2000;

// Reads of address 0 while waiting for an erased chip to show bit 7, when
// the caller asks for that wait. Interrupts are off meanwhile, so the wait
// has a bound: a read costs at least nine port cycles (about 1 us each on
// the legacy ports), so this allows several seconds, more than the chip
// erase of the small JEDEC flash chips these drives carry; a chip that takes
// longer fails the request, and the program retries it.
constexpr ULONG EraseReadyReads = 0x400000;

struct Block {
    ULONG Address;
    const UCHAR* Data; // 128 bytes
};

Block ReadBlock(const UCHAR* buffer) {
    return {GetU32(buffer, flash_block::Address), buffer + flash_block::Data};
}

ULONG LastAddress(const Block& block) {
    return block.Address + flash_block::DataLength - 1;
}

// The end of a block: the mode status again, then the last address latched
// and the mode status once more.
bool FinishBlock(DriverState& state, const Block& block, bool ok) {
    ok = WaitEqual(state, StatusVendorMode) && ok;
    if (ok) {
        LatchOnly(state, LastAddress(block));
        ok = WaitEqual(state, StatusVendorMode);
    }
    return ok;
}

bool WaitPageWritten(DriverState& state, const Block& block) {
    const UCHAR last = block.Data[flash_block::DataLength - 1];
    for (ULONG read = 0; read < PageCompletionReads; ++read) {
        if (StrobeByte(state, LastAddress(block)) == last) {
            return true;
        }
    }
    return false;
}

bool WaitErased(DriverState& state) {
    for (ULONG read = 0; read < EraseReadyReads; ++read) {
        if (MemoryRead(state, 0) && (state.DataByte & 0x80) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Page write for page-mode chips: one program command, then the 128 bytes;
// the chip programs the page once the last byte is in.
NTSTATUS WriteOneSectorFlashMem(DriverState& state, UCHAR* buffer) {
    const Block block = ReadBlock(buffer);
    bool ok = false;
    if (ChannelCheck(state)) {
        ok = EnterVendorMode(state);
        WriteBankFeatures(state, block.Address);
        ok = FlashCommand(state, CommandProgram) && ok;
        for (ULONG i = 0; i < flash_block::DataLength && ok; ++i) {
            state.DataByte = block.Data[i];
            ok = MemoryWrite(state, block.Address + i);
        }
        ok = FinishBlock(state, block, ok);
        if (ok) {
            ok = WaitPageWritten(state, block);
        }
        LeaveVendorMode(state);
    }
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// Byte program for byte-program chips: a program command and a toggle wait
// for each of the 128 bytes.
NTSTATUS WriteFlashMemNonBlock(DriverState& state, UCHAR* buffer) {
    const Block block = ReadBlock(buffer);
    bool ok = false;
    if (ChannelCheck(state)) {
        ok = EnterVendorMode(state);
        WriteBankFeatures(state, block.Address);
        for (ULONG i = 0; i < flash_block::DataLength && ok; ++i) {
            // The command cycles go through DataByte too: the data byte is
            // put there after them.
            ok = FlashCommand(state, CommandProgram);
            state.DataByte = block.Data[i];
            ok = ok && MemoryWrite(state, block.Address + i) && ToggleWait(state);
        }
        ok = FinishBlock(state, block, ok);
        LeaveVendorMode(state);
    }
    DbgPrint("FLASHMEM_NONBLOCK,tag0,jTemp=%x\n", ok ? 1 : 0);
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// Software identification: maker at address 0, device at 1 (2 with the
// alternate addressing, which a non-zero flag switches on for good).
NTSTATUS IdentifyFlashMem(DriverState& state, UCHAR* buffer) {
    if (GetU32(buffer, flash_id::Flag) != 0) {
        state.AltAddressing = 1;
    }
    ULONG maker = 0xFFFFFFFFu;
    ULONG device = 0xFFFFFFFFu;
    bool ok = false;
    if (ChannelCheck(state)) {
        ok = EnterVendorMode(state) && FlashCommand(state, CommandIdentifyEntry) && MemoryRead(state, 0);
        maker = state.DataByte;
        ok = ok && MemoryRead(state, state.AltAddressing != 0 ? 2 : 1);
        device = state.DataByte;
        ok = ok && FlashCommand(state, CommandIdentifyExit);
        LeaveVendorMode(state);
        DbgPrint("IOCTL_ZRZ_IDENTIFY_FLASHMEM:    VenderID:%x\n", maker);
        DbgPrint("IOCTL_ZRZ_IDENTIFY_FLASHMEM:    DeviceID:%x\n", device);
    }
    PutU32(buffer, flash_id::Maker, maker);
    PutU32(buffer, flash_id::Device, device);
    PutU32(buffer, flash_id::Result, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// Chip erase; with the flag, first the wait until address 0 reads with bit
// 7 set, which runs even after a failed step.
NTSTATUS EraseChipFlashMem(DriverState& state, UCHAR* buffer) {
    const bool waitForBit7 = GetU32(buffer, flash_id::Flag) != 0;
    bool ok = false;
    if (ChannelCheck(state)) {
        ok = EnterVendorMode(state);
        ok = FlashCommand(state, CommandEraseSetup) && ok;
        ok = FlashCommand(state, CommandEraseChip) && ok;
        if (waitForBit7) {
            ok = WaitErased(state) && ok;
        }
        ok = ok && ToggleWait(state);
        ok = ok && MemoryRead(state, 0) && (state.DataByte & 0x80) != 0;
        LeaveVendorMode(state);
    }
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// Sector erase of the sector at the address at 0.
NTSTATUS EraseOneSectorFlashMem(DriverState& state, UCHAR* buffer) {
    const ULONG sector = GetU32(buffer, 0);
    bool ok = false;
    if (ChannelCheck(state)) {
        ok = EnterVendorMode(state) && FlashCommand(state, CommandEraseSetup) &&
             FlashCommandAt(state, sector, CommandEraseSector) && ToggleWait(state) &&
             MemoryRead(state, sector) && (state.DataByte & 0x80) != 0;
        ok = WaitEqual(state, StatusVendorMode) && ok;
        LeaveVendorMode(state);
    }
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

} // namespace zrzsys
