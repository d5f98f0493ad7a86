#pragma once

// One function per request. Each reads its input fields from the buffer
// before it writes any reply field there (input and reply share the
// buffer), and is only called with a buffer that holds its whole input and
// reply (RequestTable.cpp checks the lengths). A request that touches the
// drive reports its outcome in the reply's result field; the status is
// STATUS_SUCCESS unless the request is refused outright.

#include "ZRZSYS/DriverState.h"

namespace zrzsys {

using RequestHandler = NTSTATUS (*)(DriverState& state, UCHAR* buffer);

// Ports, channel selection, PCI (PortRequests.cpp).
NTSTATUS ReadPort(DriverState& state, UCHAR* buffer);
NTSTATUS WritePort(DriverState& state, UCHAR* buffer);
NTSTATUS FindPciDevice(DriverState& state, UCHAR* buffer);
NTSTATUS ChangeDevice(DriverState& state, UCHAR* buffer);
NTSTATUS GetDrvStatus(DriverState& state, UCHAR* buffer);
NTSTATUS ReadPciConfig(DriverState& state, UCHAR* buffer);
NTSTATUS WritePciConfig(DriverState& state, UCHAR* buffer);
NTSTATUS StopCdromDevices(DriverState& state, UCHAR* buffer);
NTSTATUS RestartCdromDevices(DriverState& state, UCHAR* buffer);

// Drive memory: reads and single bytes (FlashRequests.cpp).
NTSTATUS ReadFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS ReadOneSectorFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS WriteFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS WriteByte(DriverState& state, UCHAR* buffer);

// The flash chip's programming, identification and erasure
// (FlashProgramRequests.cpp).
NTSTATUS WriteOneSectorFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS WriteFlashMemNonBlock(DriverState& state, UCHAR* buffer);
NTSTATUS IdentifyFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS EraseChipFlashMem(DriverState& state, UCHAR* buffer);
NTSTATUS EraseOneSectorFlashMem(DriverState& state, UCHAR* buffer);

// ATA and ATAPI commands (AtaRequests.cpp).
NTSTATUS AtaSoftReset(DriverState& state, UCHAR* buffer);
NTSTATUS LoadUnit(DriverState& state, UCHAR* buffer);
NTSTATUS VendorPacketA(DriverState& state, UCHAR* buffer);
NTSTATUS VendorPacketB(DriverState& state, UCHAR* buffer);
NTSTATUS VendorPacketC(DriverState& state, UCHAR* buffer);
NTSTATUS VendorPacketD(DriverState& state, UCHAR* buffer);
NTSTATUS AtapiIdentify(DriverState& state, UCHAR* buffer);
NTSTATUS SetFeatures(DriverState& state, UCHAR* buffer);

// Finding devices (ProbeRequests.cpp).
NTSTATUS IdentifyNoWait(DriverState& state, UCHAR* buffer);
NTSTATUS ScanDevices(DriverState& state, UCHAR* buffer);

} // namespace zrzsys
