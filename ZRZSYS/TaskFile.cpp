/*
 * Wraps the kernel's port macros and builds the channel's register access and status polling on
 * them. Each register is reached through state.Ports, so every call goes to whichever channel is
 * currently set there. Each poll rewrites the device select before it reads status.
 */
#include "ZRZSYS/TaskFile.h"

namespace zrzsys {

// The port macros take the port number as a pointer-typed address, hence the widening casts.
UCHAR In8(USHORT port) {
    return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)));
}

USHORT In16(USHORT port) {
    return READ_PORT_USHORT(reinterpret_cast<PUSHORT>(static_cast<ULONG_PTR>(port)));
}

ULONG In32(USHORT port) {
    return READ_PORT_ULONG(reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(port)));
}

void Out8(USHORT port, UCHAR value) {
    WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(static_cast<ULONG_PTR>(port)), value);
}

void Out16(USHORT port, USHORT value) {
    WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(static_cast<ULONG_PTR>(port)), value);
}

void Out32(USHORT port, ULONG value) {
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>(static_cast<ULONG_PTR>(port)), value);
}

UCHAR ReadRegister(DriverState& state, Register reg) {
    return In8(state.Ports[reg]);
}

void WriteRegister(DriverState& state, Register reg, UCHAR value) {
    Out8(state.Ports[reg], value);
}

USHORT ReadData(DriverState& state) {
    return In16(state.Ports[Data]);
}

void WriteData(DriverState& state, USHORT word) {
    Out16(state.Ports[Data], word);
}

void SelectDevice(DriverState& state) {
    WriteRegister(state, DriveHead, state.Select);
}

// Selecting again before each read keeps the status coming from the device in state.Select.
UCHAR Poll(DriverState& state) {
    SelectDevice(state);
    return ReadRegister(state, CommandStatus);
}

// Compares the whole status byte, so with StatusVendorMode = 0x70 a status of 0x71 never matches.
bool WaitEqual(DriverState& state, UCHAR value) {
    for (ULONG poll = 0; poll < WaitPolls; ++poll) {
        if (Poll(state) == value) {
            return true;
        }
    }
    return false;
}

// `last` is overwritten on every poll, so after a timeout it holds the status read by the final
// poll.
bool WaitClear(DriverState& state, UCHAR mask, UCHAR* last) {
    for (ULONG poll = 0; poll < WaitPolls; ++poll) {
        const UCHAR status = Poll(state);
        if (last != nullptr) {
            *last = status;
        }
        if ((status & mask) == 0) {
            return true;
        }
    }
    return false;
}

// Drive/head is read only for the message, and when SharedChannel is 0 the busy bits never refuse
// the request.
bool ChannelCheck(DriverState& state) {
    if (!state.ChannelSelected) {
        // Before the first IOCTL_ZRZ_CHANGE_DEVICE the port set points at
        // ports 0 to 7 and 0x206, which belong to other hardware.
        return false;
    }
    const UCHAR driveHead = ReadRegister(state, DriveHead);
    const UCHAR alternate = ReadRegister(state, ControlAltStatus);
    if (state.SharedChannel != 0 && (alternate & BusyOrDrq) != 0) {
        DbgPrint("ZRZ: channel busy, drive/head %x, alternate status %x\n", driveHead, alternate);
        return false;
    }
    return true;
}

// Each word takes byte i as its low half and byte i + 1 as its high half, so InquiryProbe's first
// word is 0x0012 and its third is 0x0040.
void WriteCdb(DriverState& state, const UCHAR (&cdb)[12]) {
    for (ULONG i = 0; i < 12; i += 2) {
        WriteData(state, static_cast<USHORT>(cdb[i] | (cdb[i + 1] << 8)));
    }
}

} // namespace zrzsys
