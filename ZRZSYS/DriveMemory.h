#pragma once

// The drive's memory through its flash-access mode. The drive enters the
// mode on a vendor command and then takes a 20-bit drive-memory address in
// the task-file registers (A[7:0] cylinder low, A[15:8] cylinder high, A[16]
// bit 7 of sector count, A[19:17] bits 2..0 of features) and moves one data
// byte through sector number, one strobe sequence in sector count at a
// time. The flash chip is mapped from drive-memory address 0; its JEDEC
// command cycles are memory writes at the unlock addresses.

#include "ZRZSYS/DriverState.h"

namespace zrzsys {

// Bit 7 of sector count for an address: its bit 16.
inline UCHAR BankBit(ULONG address) {
    return static_cast<UCHAR>(((address >> 16) & 1) << 7);
}
// Bits 2..0 of features for an address: its bits 19..17.
inline UCHAR BankFeatures(ULONG address) {
    return static_cast<UCHAR>((address >> 17) & 7);
}

// Sector count values of the mode (bit 7 carries the bank bit).
inline constexpr UCHAR LatchAddress = 0x15;
inline constexpr UCHAR StrobeBegin = 0x20;
inline constexpr UCHAR StrobeRead = 0x08;
inline constexpr UCHAR StrobeWrite = 0x42;
inline constexpr UCHAR StrobeEnd = 0x01;

// The toggle wait's bound on reads, after which it ends as if the chip had
// finished.
inline constexpr ULONG ToggleReads = 0x8000000;

bool EnterVendorMode(DriverState& state);
void LeaveVendorMode(DriverState& state);

// Features of the address's bank.
void WriteBankFeatures(DriverState& state, ULONG address);
// Select, features, sector count, cylinder high and low of the address; then
// waits for the mode status.
bool AddressPhase(DriverState& state, ULONG address);
// The address registers alone (sector count, cylinder high, cylinder low),
// without select, features or a wait.
void LatchOnly(DriverState& state, ULONG address);

// DataByte to the address; fails when the address phase fails, and then
// strobes nothing.
bool MemoryWrite(DriverState& state, ULONG address);
// The byte at the address into DataByte; fails when the address phase
// fails, and then strobes nothing.
bool MemoryRead(DriverState& state, ULONG address);
// The two strobes of a read and the byte they bring (the address latched).
UCHAR StrobeByte(DriverState& state, ULONG address);

// The three unlock cycles with the command at the unlock address, or at
// `address`. Stop at the first failed write.
bool FlashCommand(DriverState& state, UCHAR command);
bool FlashCommandAt(DriverState& state, ULONG address, UCHAR command);

// Until bit 6 of two consecutive reads of address 0 agrees: the chip has
// finished its internal operation. A failed read fails the wait.
bool ToggleWait(DriverState& state);

} // namespace zrzsys
