// Finding out what sits at a position: the probe of the selected position
// and the scan of all eight.

#include "ZRZSYS/Fields.h"
#include "ZRZSYS/Requests.h"
#include "ZRZSYS/TaskFile.h"
#include "ZRZSYS/ZrzIoctl.h"

namespace zrzsys {
namespace {

constexpr UCHAR CommandDeviceReset = 0x08;
constexpr UCHAR CommandPacket = 0xA0;
constexpr UCHAR CommandIdentifyPacketDevice = 0xA1;
constexpr UCHAR CommandIdentifyDevice = 0xEC;

// A register that holds what was written to it shows that something
// decodes the position (a floating bus reads all ones).
constexpr UCHAR EchoValue = 0x7A;
// The signature an ATAPI device leaves in cylinder low and high after a
// reset.
constexpr UCHAR AtapiSignatureLow = 0x14;
constexpr UCHAR AtapiSignatureHigh = 0xEB;
// DRDY, DSC and DRQ: an ATA disk with its IDENTIFY DEVICE data ready.
constexpr UCHAR StatusDiskIdentifyReady = 0x58;
// Word 0 of IDENTIFY PACKET DEVICE data has this high byte for an ATAPI
// CD-ROM class device.
constexpr UCHAR AtapiCdromConfiguration = 0x85;

constexpr UCHAR InquiryProbe[12] = {0x12, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
constexpr UCHAR InquiryScan[12] = {0x12, 0, 0, 0, 0x24, 0, 0, 0, 0, 0, 0, 0};
constexpr ULONG InquiryProbeWords = 64;

// The scan's bounds: status polls, and the bytes taken from one transfer.
constexpr ULONG ScanPolls = 0x1000;
constexpr ULONG ScanMaxBytes = 0x300;

struct Probe {
    ULONG Result = 0;
    ULONG Kind = KindNothing;
};

// ATAPI test: DEVICE RESET, the signature, then INQUIRY. True when the
// probe has ended here (an ATAPI device answered, or failed to).
bool ProbeAtapi(DriverState& state, UCHAR* buffer, Probe& probe) {
    SelectDevice(state);
    WriteRegister(state, Features, 0);
    WriteRegister(state, SectorCount, 0);
    WriteRegister(state, CylinderLow, 0);
    WriteRegister(state, CylinderHigh, 0);
    WriteRegister(state, CommandStatus, CommandDeviceReset);
    SelectDevice(state);
    if (!WaitClear(state, StatusBsy)) {
        return false;
    }
    if (ReadRegister(state, CylinderLow) != AtapiSignatureLow ||
        ReadRegister(state, CylinderHigh) != AtapiSignatureHigh) {
        return false;
    }
    SelectDevice(state);
    WriteRegister(state, Features, 0);
    WriteRegister(state, CylinderLow, 0x80); // byte-count limit 0x0080
    WriteRegister(state, CylinderHigh, 0);
    WriteRegister(state, CommandStatus, CommandPacket);
    if (!WaitClear(state, StatusBsy)) {
        return true;
    }
    WriteCdb(state, InquiryProbe);
    UCHAR status = 0;
    if (!WaitClear(state, StatusBsy, &status) || (status & StatusDrq) == 0) {
        return true;
    }
    probe = {1, KindAtapiDevice};
    ReadRegister(state, CylinderHigh);
    ReadRegister(state, CylinderHigh);
    for (ULONG word = 0; word < InquiryProbeWords; ++word) {
        PutWord(buffer, probe_block::Data + 2 * word, ReadData(state), false);
    }
    return true;
}

// ATA test: IDENTIFY DEVICE; a disk found is remembered for its channel.
void ProbeAta(DriverState& state, UCHAR* buffer, UCHAR statusAtStart, Probe& probe) {
    if ((statusAtStart & StatusBsy) != 0) {
        return;
    }
    probe.Result = 1;
    SelectDevice(state);
    if ((ReadRegister(state, ControlAltStatus) & BusyOrDrq) != 0) {
        probe.Result = 0;
        return;
    }
    SelectDevice(state);
    WriteRegister(state, Features, 0);
    WriteRegister(state, CylinderLow, 0x80);
    WriteRegister(state, CylinderHigh, 0);
    WriteRegister(state, CommandStatus, CommandIdentifyDevice);
    bool ready = false;
    for (int attempt = 0; attempt < 4 && !ready; ++attempt) {
        ready = WaitClear(state, StatusBsy);
    }
    if (!ready) {
        probe.Result = 0;
    }
    if (ReadRegister(state, ControlAltStatus) != StatusDiskIdentifyReady) {
        return;
    }
    const int position = PositionOf(state.Ports[Data], state.Select);
    if (position >= 0) {
        state.DiskPresent[position] = 1;
    }
    probe.Kind = KindAtaDisk;
    for (ULONG word = 0; word < probe_block::DataLength / 2; ++word) {
        PutWord(buffer, probe_block::Data + 2 * word, ReadData(state), true);
    }
}

USHORT ScanPort(int position, Register reg) {
    return static_cast<USHORT>(KnownBases[position / 2] + reg);
}

UCHAR ScanSelect(int position) {
    return position % 2 == 0 ? SelectMaster : SelectSlave;
}

bool ScanSelectReadsBack(int position) {
    Out8(ScanPort(position, DriveHead), ScanSelect(position));
    return In8(ScanPort(position, DriveHead)) == ScanSelect(position);
}

bool ScanWait(int position, UCHAR mask, UCHAR wanted) {
    for (ULONG poll = 0; poll < ScanPolls; ++poll) {
        if ((In8(ScanPort(position, CommandStatus)) & mask) == wanted) {
            return true;
        }
    }
    return false;
}

// The byte count the device announces (at most ScanMaxBytes), read as words
// into the identify buffer.
void ScanTransfer(DriverState& state, int position) {
    ULONG count = (static_cast<ULONG>(In8(ScanPort(position, CylinderHigh))) << 8) |
                  In8(ScanPort(position, CylinderLow));
    if (count > ScanMaxBytes) {
        count = ScanMaxBytes;
    }
    for (ULONG word = 0; word < (count + 1) / 2; ++word) {
        PutWord(state.IdentifyBuffer, 2 * word, In16(ScanPort(position, Data)), false);
    }
}

bool ScanIsAtapi(DriverState& state, int position) {
    if (!ScanSelectReadsBack(position)) {
        return false;
    }
    RtlZeroMemory(state.IdentifyBuffer, sizeof state.IdentifyBuffer);
    Out8(ScanPort(position, CommandStatus), CommandIdentifyPacketDevice);
    ScanWait(position, StatusBsy, 0);
    ScanTransfer(state, position);
    return state.IdentifyBuffer[1] == AtapiCdromConfiguration;
}

void ScanInquiry(DriverState& state, int position, UCHAR* text) {
    Out8(ScanPort(position, DriveHead), ScanSelect(position));
    Out8(ScanPort(position, CommandStatus), CommandPacket);
    ScanWait(position, StatusDrq, StatusDrq);
    for (ULONG i = 0; i < 12; i += 2) {
        Out16(ScanPort(position, Data), static_cast<USHORT>(InquiryScan[i] | (InquiryScan[i + 1] << 8)));
    }
    ScanWait(position, StatusDrq, StatusDrq);
    RtlZeroMemory(state.IdentifyBuffer, sizeof state.IdentifyBuffer);
    ScanTransfer(state, position);
    RtlCopyMemory(text, state.IdentifyBuffer + 8, 24); // vendor and product
    text[24] = 0;
}

} // namespace

// The probe of the selected position: an ATAPI device (kind 2, its INQUIRY
// data), an ATA disk (kind 1, its IDENTIFY DEVICE data with the bytes of
// each word swapped), or nothing.
NTSTATUS IdentifyNoWait(DriverState& state, UCHAR* buffer) {
    Probe probe;
    RtlZeroMemory(buffer + probe_block::Data, probe_block::DataLength);
    if (state.ChannelSelected) {
        const UCHAR remembered = ReadRegister(state, DriveHead);
        const UCHAR statusAtStart = ReadRegister(state, ControlAltStatus);
        SelectDevice(state);
        WriteRegister(state, CylinderHigh, EchoValue);
        const bool echoes = ReadRegister(state, CylinderHigh) == EchoValue;
        if (!echoes || !ProbeAtapi(state, buffer, probe)) {
            ProbeAta(state, buffer, statusAtStart, probe);
        }
        WriteRegister(state, DriveHead, remembered);
    }
    PutU32(buffer, probe_block::Result, probe.Result);
    PutU32(buffer, probe_block::Kind, probe.Kind);
    return STATUS_SUCCESS;
}

// All eight positions: 8 flags (1 = ATAPI device) and for each ATAPI device
// the vendor and product of its INQUIRY data. Refused while any device is
// busy, so that the scan never breaks into a transfer.
NTSTATUS ScanDevices(DriverState& state, UCHAR* buffer) {
    for (int position = 0; position < 8; ++position) {
        if (ScanSelectReadsBack(position) && (In8(ScanPort(position, CommandStatus)) & BusyOrDrq) != 0) {
            return STATUS_INVALID_PARAMETER;
        }
    }
    bool atapi[8] = {};
    for (int position = 0; position < 8; ++position) {
        atapi[position] = ScanIsAtapi(state, position);
        buffer[scan_reply::Flags + position] = atapi[position] ? 1 : 0;
    }
    for (int position = 0; position < 8; ++position) {
        if (atapi[position]) {
            ScanInquiry(state, position, buffer + scan_reply::Texts + position * scan_reply::TextLength);
        }
    }
    return STATUS_SUCCESS;
}

} // namespace zrzsys
