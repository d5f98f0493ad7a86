#pragma once

// What the driver keeps between requests, for as long as it is loaded: the
// selected channel's ports and device, which positions hold an ATA disk,
// the last drive-memory byte and the flash chip's addressing. No lock: the
// device is exclusive and its one client sends one request at a time.

#include "platform/kernel/Ntddk.h"

namespace zrzsys {

// The task-file registers of a channel, in the order of the port set.
enum Register : ULONG {
    Data = 0,
    Features,
    SectorCount,
    SectorNumber,
    CylinderLow,
    CylinderHigh,
    DriveHead,
    CommandStatus,
    ControlAltStatus, // device control when written, alternate status when read
    RegisterCount
};

inline constexpr UCHAR SelectMaster = 0xA0;
inline constexpr UCHAR SelectSlave = 0xB0;

// The four channels the driver knows, in position order.
inline constexpr USHORT KnownBases[4] = {0x1F0, 0x170, 0x1E8, 0x168};

struct DriverState {
    USHORT Ports[RegisterCount]; // all 0 until a channel is selected
    bool ChannelSelected;
    UCHAR Select;         // device select written to drive/head
    UCHAR DiskPresent[8]; // per position: 2 * channel + (slave ? 1 : 0)
    UCHAR SharedChannel;  // a disk shares the selected channel ("bHDConneted")
    UCHAR DataByte;       // the last drive-memory byte read, or the next to write
    UCHAR AltAddressing;  // unlock cycles at 0xAAAA/0x5555 instead of 0x5555/0x2AAA
    UCHAR IdentifyBuffer[768];
};

// The one state of the loaded driver.
DriverState& State();
// Everything back to the state of a fresh load.
void ResetState();

// The position of a known base and select, or -1.
int PositionOf(USHORT base, UCHAR select);

} // namespace zrzsys
