#pragma once

// The driver's request interface: the control codes of both builds and the
// layouts of the request blocks (little-endian fields at fixed offsets).
// Both builds take the same layouts; the NT build answers the NT codes, the
// 9x build the 9x codes.

#include "platform/kernel/Ntddk.h"

namespace zrzsys {

inline constexpr DEVICE_TYPE ZrzDeviceType = 0x9500;

constexpr ULONG ZrzCode(ULONG number) {
    return CTL_CODE(ZrzDeviceType, 0x900 + number, METHOD_BUFFERED, FILE_ANY_ACCESS);
}

inline constexpr ULONG IOCTL_ZRZ_READ_PORT = ZrzCode(0);
inline constexpr ULONG IOCTL_ZRZ_WRITE_PORT = ZrzCode(1);
inline constexpr ULONG IOCTL_ZRZ_FIND_PCI_DEVICE = ZrzCode(2);
inline constexpr ULONG IOCTL_ZRZ_SCAN_DEVICES = ZrzCode(3);
inline constexpr ULONG IOCTL_ZRZ_WRITE_BYTE = ZrzCode(4);
inline constexpr ULONG IOCTL_ZRZ_CHANGE_DEVICE = ZrzCode(5);
inline constexpr ULONG IOCTL_ZRZ_WRITE_FLASHMEM = ZrzCode(6);
inline constexpr ULONG IOCTL_ZRZ_READ_FLASHMEM = ZrzCode(7);
inline constexpr ULONG IOCTL_ZRZ_GET_DRVSTATUS = ZrzCode(8);
inline constexpr ULONG IOCTL_ZRZ_WRITE_ONESECTOR_FLASHMEM = ZrzCode(9);
inline constexpr ULONG IOCTL_ZRZ_IDENTIFY_FLASHMEM = ZrzCode(10);
inline constexpr ULONG IOCTL_ZRZ_ERASE_CHIP_FLASHMEM = ZrzCode(11);
inline constexpr ULONG IOCTL_ZRZ_ERASE_ONESECTOR_FLASHMEM = ZrzCode(12);
inline constexpr ULONG IOCTL_ZRZ_ATA_SOFTRESET = ZrzCode(13);
inline constexpr ULONG IOCTL_ZRZ_LOAD_UNIT = ZrzCode(14);
inline constexpr ULONG IOCTL_ZRZ_ATAPI_IDENTIFY = ZrzCode(15);
inline constexpr ULONG IOCTL_ZRZ_SET_FEATURES = ZrzCode(16);
inline constexpr ULONG IOCTL_ZRZ_WRITE_FLASHMEM_NONBLOCK = ZrzCode(17);
inline constexpr ULONG IOCTL_ZRZ_IDENTIFY_NO_WAIT = ZrzCode(18);
inline constexpr ULONG IOCTL_ZRZ_VENDOR_PACKET_A = ZrzCode(19);
inline constexpr ULONG IOCTL_ZRZ_VENDOR_PACKET_B = ZrzCode(20);
inline constexpr ULONG IOCTL_ZRZ_VENDOR_PACKET_C = ZrzCode(21);
inline constexpr ULONG IOCTL_ZRZ_VENDOR_PACKET_D = ZrzCode(22);
inline constexpr ULONG IOCTL_ZRZ_READ_ONESECTOR_FLASHMEM = ZrzCode(23);

// The 9x control codes: those with an NT counterpart take its layout.
inline constexpr ULONG DIOC_ZRZ_READ_PCI_CONFIG = 0x1000;
inline constexpr ULONG DIOC_ZRZ_WRITE_PCI_CONFIG = 0x1001;
inline constexpr ULONG DIOC_ZRZ_STOP_CDROM_DEVICES = 0x1003;
inline constexpr ULONG DIOC_ZRZ_RESTART_CDROM_DEVICES = 0x1004;
inline constexpr ULONG DIOC_ZRZ_WRITE_ONESECTOR_FLASHMEM = 0x1006;
inline constexpr ULONG DIOC_ZRZ_CHANGE_DEVICE = 0x1009;
inline constexpr ULONG DIOC_ZRZ_READ_FLASHMEM = 0x100A;
inline constexpr ULONG DIOC_ZRZ_IDENTIFY_FLASHMEM = 0x100B;
inline constexpr ULONG DIOC_ZRZ_ERASE_CHIP_FLASHMEM = 0x100C;
inline constexpr ULONG DIOC_ZRZ_LOAD_UNIT = 0x100E;
inline constexpr ULONG DIOC_ZRZ_ATA_SOFTRESET = 0x100F;
inline constexpr ULONG DIOC_ZRZ_ATAPI_IDENTIFY = 0x1010;
inline constexpr ULONG DIOC_ZRZ_SET_FEATURES = 0x1011;
inline constexpr ULONG DIOC_ZRZ_WRITE_FLASHMEM_NONBLOCK = 0x1012;
inline constexpr ULONG DIOC_ZRZ_IDENTIFY_NO_WAIT = 0x1013;
inline constexpr ULONG DIOC_ZRZ_READ_ONESECTOR_FLASHMEM = 0x1018;

// FlashBlock: page write, byte-program write and the 256-byte read.
namespace flash_block {
inline constexpr ULONG Address = 0;
inline constexpr ULONG Data = 8;
inline constexpr ULONG DataLength = 128;
inline constexpr ULONG Size = 140;
} // namespace flash_block

// The reply of the 256-byte read: the result, then the bytes.
namespace sector_reply {
inline constexpr ULONG Result = 0;
inline constexpr ULONG Data = 4;
inline constexpr ULONG DataLength = 256;
inline constexpr ULONG Size = Data + DataLength;
} // namespace sector_reply

// ProbeBlock: probe and IDENTIFY PACKET DEVICE.
namespace probe_block {
inline constexpr ULONG Data = 0;
inline constexpr ULONG DataLength = 512;
inline constexpr ULONG Result = 512;
inline constexpr ULONG Kind = 516;
inline constexpr ULONG Size = 520;
} // namespace probe_block

// What a probe found.
inline constexpr ULONG KindNothing = 0;
inline constexpr ULONG KindAtaDisk = 1;
inline constexpr ULONG KindAtapiDevice = 2;

// FlashIdRequest: flash identify and chip erase.
namespace flash_id {
inline constexpr ULONG Maker = 0;
inline constexpr ULONG Device = 4;
inline constexpr ULONG Flag = 8;
inline constexpr ULONG Result = 12;
inline constexpr ULONG Size = 16;
} // namespace flash_id

// The reply of IOCTL_ZRZ_SCAN_DEVICES: 8 flags, then 8 texts of 32 bytes.
namespace scan_reply {
inline constexpr ULONG Flags = 0;
inline constexpr ULONG Texts = 8;
inline constexpr ULONG TextLength = 32;
inline constexpr ULONG Size = Texts + 8 * TextLength;
} // namespace scan_reply

} // namespace zrzsys
