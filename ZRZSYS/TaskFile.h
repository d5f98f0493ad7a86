#pragma once

// The selected channel's task file and the bus primitives every request is
// built from. All waits count polls, not time: a poll is one write of the
// device select to drive/head followed by one read of the status register.

#include "ZRZSYS/DriverState.h"

namespace zrzsys {

inline constexpr UCHAR StatusBsy = 0x80;
inline constexpr UCHAR StatusDrq = 0x08;
inline constexpr UCHAR BusyOrDrq = StatusBsy | StatusDrq;
// The status a drive shows while it is in its flash-access mode.
inline constexpr UCHAR StatusVendorMode = 0x70;
// The polls of a wait: the first and up to 2000 more.
inline constexpr ULONG WaitPolls = 2001;

// Raw ports.
UCHAR In8(USHORT port);
USHORT In16(USHORT port);
ULONG In32(USHORT port);
void Out8(USHORT port, UCHAR value);
void Out16(USHORT port, USHORT value);
void Out32(USHORT port, ULONG value);

// The selected channel's registers.
UCHAR ReadRegister(DriverState& state, Register reg);
void WriteRegister(DriverState& state, Register reg, UCHAR value);
USHORT ReadData(DriverState& state);
void WriteData(DriverState& state, USHORT word);
void SelectDevice(DriverState& state); // drive/head = the device select

// One poll; the status read.
UCHAR Poll(DriverState& state);
// Polls until the status equals `value`; false after WaitPolls polls.
bool WaitEqual(DriverState& state, UCHAR value);
// Polls until (status & mask) == 0; false after WaitPolls polls. `last`
// receives the last status read.
bool WaitClear(DriverState& state, UCHAR mask, UCHAR* last = nullptr);

// The first step of every request that uses the vendor mode or an ATA
// command: false when no channel has been selected yet, or when a disk
// shares the channel and is in the middle of a transfer (BSY or DRQ in the
// alternate status), in which case the request must leave the bus alone.
bool ChannelCheck(DriverState& state);

// The 12-byte command block of a PACKET command, as six words in bus order.
void WriteCdb(DriverState& state, const UCHAR (&cdb)[12]);

} // namespace zrzsys
