#include "ZRZSYS/Fields.h"
#include "ZRZSYS/Requests.h"
#include "ZRZSYS/TaskFile.h"

namespace zrzsys {
namespace {

// Widths of IOCTL_ZRZ_READ_PORT and IOCTL_ZRZ_WRITE_PORT.
constexpr ULONG SizeByte = 1;
constexpr ULONG SizeWord = 2;
constexpr ULONG SizeDoubleWord = 3;

// PCI configuration mechanism 1.
constexpr USHORT PciAddressPort = 0xCF8;
constexpr USHORT PciDataPort = 0xCFC;

ULONG PciAddress(ULONG bus, ULONG device, ULONG function, ULONG reg) {
    return 0x80000000u | (bus << 16) | (device << 11) | (function << 8) | reg;
}

ULONG ReadConfig(ULONG address) {
    Out32(PciAddressPort, address);
    return In32(PciDataPort);
}

// The port requests assume a device was selected before; before that there
// is no drive/head register to write.
void SelectIfChosen(DriverState& state) {
    if (state.ChannelSelected) {
        SelectDevice(state);
    }
}

} // namespace

NTSTATUS ReadPort(DriverState& state, UCHAR* buffer) {
    const USHORT port = GetU16(buffer, 0);
    const ULONG size = GetU32(buffer, 8);
    SelectIfChosen(state);
    ULONG value = 0;
    switch (size) {
    case SizeByte:
        value = In8(port);
        break;
    case SizeWord:
        value = In16(port);
        break;
    case SizeDoubleWord:
        value = In32(port);
        break;
    default:
        // No width: the port is not read (a read may have side effects).
        break;
    }
    PutU32(buffer, 0, value);
    return STATUS_SUCCESS;
}

NTSTATUS WritePort(DriverState& state, UCHAR* buffer) {
    const USHORT port = GetU16(buffer, 0);
    const ULONG value = GetU32(buffer, 4);
    const ULONG size = GetU32(buffer, 8);
    SelectIfChosen(state);
    switch (size) {
    case SizeByte:
        Out8(port, static_cast<UCHAR>(value));
        break;
    case SizeWord:
        Out16(port, static_cast<USHORT>(value));
        break;
    case SizeDoubleWord:
        Out32(port, value);
        break;
    default:
        break;
    }
    return STATUS_SUCCESS;
}

// Stands in for the PCI BIOS's FIND PCI DEVICE (function B102h, index 0),
// which no machine here has: the first function with the ids in bus order,
// found through configuration mechanism 1. The reply's low 16 bits are
// bus, device and function as the BIOS gives them in BX; bits 16..23 are
// its return code (0 found, 0x86 device not found).
NTSTATUS FindPciDevice(DriverState&, UCHAR* buffer) {
    const ULONG vendorId = GetU32(buffer, 0) & 0xFFFF;
    const ULONG deviceId = GetU32(buffer, 4) & 0xFFFF;
    const ULONG wanted = vendorId | (deviceId << 16);
    for (ULONG bus = 0; bus < 256; ++bus) {
        for (ULONG device = 0; device < 32; ++device) {
            for (ULONG function = 0; function < 8; ++function) {
                const ULONG ids = ReadConfig(PciAddress(bus, device, function, 0));
                if ((ids & 0xFFFF) == 0xFFFF) {
                    if (function == 0) {
                        break; // no device at all
                    }
                    continue;
                }
                if (ids == wanted) {
                    PutU32(buffer, 0, (bus << 8) | (device << 3) | function);
                    return STATUS_SUCCESS;
                }
                if (function == 0 && ((ReadConfig(PciAddress(bus, device, 0, 0x0C)) >> 16) & 0x80) == 0) {
                    break; // a single-function device
                }
            }
        }
    }
    PutU32(buffer, 0, 0x0086FFFFu);
    return STATUS_SUCCESS;
}

NTSTATUS ChangeDevice(DriverState& state, UCHAR* buffer) {
    const USHORT base = GetU16(buffer, 0);
    const UCHAR select = buffer[4];
    for (ULONG reg = Data; reg <= CommandStatus; ++reg) {
        state.Ports[reg] = static_cast<USHORT>(base + reg);
    }
    state.Ports[ControlAltStatus] = static_cast<USHORT>(base + 0x206);
    state.ChannelSelected = true;
    state.Select = select;
    const int master = PositionOf(base, SelectMaster);
    state.SharedChannel =
        master >= 0 && (state.DiskPresent[master] != 0 || state.DiskPresent[master + 1] != 0) ? 1 : 0;
    DbgPrint("IOCTL_ZRZ_CHANGE_DEVICE,bHDConneted:%x\n", state.SharedChannel);
    SelectDevice(state);
    PutU32(buffer, 0, 1);
    return STATUS_SUCCESS;
}

NTSTATUS GetDrvStatus(DriverState& state, UCHAR* buffer) {
    if (state.ChannelSelected) {
        const UCHAR driveHead = ReadRegister(state, DriveHead);
        const UCHAR first = ReadRegister(state, ControlAltStatus);
        const UCHAR second = ReadRegister(state, ControlAltStatus);
        DbgPrint("IOCTL_ZRZ_GET_DRVSTATUS: drive/head %x, status %x %x, bHDConneted:%x\n", driveHead, first,
                 second, state.SharedChannel);
    }
    PutU32(buffer, 0, 0);
    return STATUS_SUCCESS;
}

// The 9x build's configuration access: address and value in one request,
// so the pair of cycles cannot be split.
NTSTATUS ReadPciConfig(DriverState&, UCHAR* buffer) {
    const ULONG address = GetU32(buffer, 0);
    PutU32(buffer, 4, ReadConfig(address));
    return STATUS_SUCCESS;
}

NTSTATUS WritePciConfig(DriverState&, UCHAR* buffer) {
    const ULONG address = GetU32(buffer, 0);
    const ULONG value = GetU32(buffer, 4);
    Out32(PciAddressPort, address);
    Out32(PciDataPort, value);
    return STATUS_SUCCESS;
}

// On Windows 9x the VxD holds the CD-ROM devices off the channel while a
// flash runs. The machines this build runs on have no 9x CD-ROM driver
// between the program and the drive, so there is nothing to stop.
NTSTATUS StopCdromDevices(DriverState&, UCHAR*) {
    DbgPrint("DIOC_ZRZ_STOP_CDROM_DEVICES\n");
    return STATUS_SUCCESS;
}

NTSTATUS RestartCdromDevices(DriverState&, UCHAR*) {
    DbgPrint("DIOC_ZRZ_RESTART_CDROM_DEVICES\n");
    return STATUS_SUCCESS;
}

} // namespace zrzsys
