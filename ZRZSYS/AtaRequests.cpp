// ATA and ATAPI commands on the selected device: reset, PACKET commands
// without data, IDENTIFY PACKET DEVICE and SET FEATURES.

#include "ZRZSYS/Fields.h"
#include "ZRZSYS/Requests.h"
#include "ZRZSYS/TaskFile.h"
#include "ZRZSYS/ZrzIoctl.h"

namespace zrzsys {
namespace {

constexpr UCHAR CommandPacket = 0xA0;
constexpr UCHAR CommandIdentifyPacketDevice = 0xA1;
constexpr UCHAR CommandSetFeatures = 0xEF;

// Device control: software reset with interrupts off, then interrupts off
// alone.
constexpr UCHAR ControlResetOn = 0x0C;
constexpr UCHAR ControlResetOff = 0x08;

// The byte-count limit of the PACKET commands: 0x0C00.
constexpr UCHAR ByteCountHigh = 0x0C;

using Cdb = UCHAR[12];
constexpr Cdb StartStopUnitLoad = {0x1B, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0};
constexpr Cdb VendorPacketCdbA = {0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA, 0xAA};
constexpr Cdb VendorPacketCdbB = {0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBB, 0xBB};
constexpr Cdb VendorPacketCdbC = {0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCC, 0xCC};
constexpr Cdb VendorPacketCdbD = {0xF4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xDD, 0xDD};

void WritePacketRegisters(DriverState& state, UCHAR command) {
    SelectDevice(state);
    WriteRegister(state, Features, 0);
    WriteRegister(state, CylinderLow, 0);
    WriteRegister(state, CylinderHigh, ByteCountHigh);
    WriteRegister(state, CommandStatus, command);
}

// A PACKET command that moves no data; the result at 0.
NTSTATUS PacketWithoutData(DriverState& state, UCHAR* buffer, const Cdb& cdb) {
    bool ok = false;
    if (ChannelCheck(state)) {
        SelectDevice(state);
        ok = WaitClear(state, BusyOrDrq);
        WritePacketRegisters(state, CommandPacket);
        SelectDevice(state);
        ok = WaitClear(state, StatusBsy) && ok;
        WriteCdb(state, cdb);
        ok = WaitClear(state, BusyOrDrq) && ok;
        ReadRegister(state, ControlAltStatus);
    }
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

} // namespace

// The vendor mode's entry command without its wait, a software reset of the
// channel when the master is selected, then the mode's exit command. The
// result is 1 whenever the channel was free.
NTSTATUS AtaSoftReset(DriverState& state, UCHAR* buffer) {
    const bool free = ChannelCheck(state);
    if (free) {
        SelectDevice(state);
        WriteRegister(state, SectorNumber, 0x2A);
        WriteRegister(state, CommandStatus, 0x80);
        if (state.Select == SelectMaster) {
            WriteRegister(state, ControlAltStatus, ControlResetOn);
            WriteRegister(state, ControlAltStatus, ControlResetOff);
        }
        SelectDevice(state);
        WriteRegister(state, SectorCount, 8);
        WriteRegister(state, CommandStatus, 0x81);
        for (int attempt = 0; attempt < 3 && !WaitClear(state, BusyOrDrq); ++attempt) {
        }
        DbgPrint("IOCTL_ZRZ_ATA_SOFTRESET,jTemp:%x\n", 1);
    }
    PutU32(buffer, 0, free ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS LoadUnit(DriverState& state, UCHAR* buffer) {
    return PacketWithoutData(state, buffer, StartStopUnitLoad);
}

NTSTATUS VendorPacketA(DriverState& state, UCHAR* buffer) {
    return PacketWithoutData(state, buffer, VendorPacketCdbA);
}

NTSTATUS VendorPacketB(DriverState& state, UCHAR* buffer) {
    return PacketWithoutData(state, buffer, VendorPacketCdbB);
}

NTSTATUS VendorPacketC(DriverState& state, UCHAR* buffer) {
    return PacketWithoutData(state, buffer, VendorPacketCdbC);
}

NTSTATUS VendorPacketD(DriverState& state, UCHAR* buffer) {
    return PacketWithoutData(state, buffer, VendorPacketCdbD);
}

// IDENTIFY PACKET DEVICE: 256 words in bus order into bytes 0..511 of the
// ProbeBlock, the result at 512.
NTSTATUS AtapiIdentify(DriverState& state, UCHAR* buffer) {
    bool ok = false;
    if (ChannelCheck(state)) {
        SelectDevice(state);
        if (WaitClear(state, BusyOrDrq)) {
            WritePacketRegisters(state, CommandIdentifyPacketDevice);
            ok = WaitClear(state, StatusBsy);
            for (ULONG word = 0; word < probe_block::DataLength / 2; ++word) {
                PutWord(buffer, probe_block::Data + 2 * word, ReadData(state), false);
            }
        }
    }
    DbgPrint("IOCTL_ZRZ_ATAPI_IDENTIFY:%x\n", ok ? 1 : 0);
    PutU32(buffer, probe_block::Result, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

// SET FEATURES: feature at 0, sector count at 1.
NTSTATUS SetFeatures(DriverState& state, UCHAR* buffer) {
    const UCHAR feature = buffer[0];
    const UCHAR count = buffer[1];
    bool ok = false;
    if (ChannelCheck(state)) {
        SelectDevice(state);
        if (WaitClear(state, StatusBsy)) {
            SelectDevice(state);
            WriteRegister(state, Features, feature);
            WriteRegister(state, SectorCount, count);
            WriteRegister(state, CommandStatus, CommandSetFeatures);
            ok = WaitClear(state, StatusBsy);
        }
    }
    PutU32(buffer, 0, ok ? 1 : 0);
    return STATUS_SUCCESS;
}

} // namespace zrzsys
