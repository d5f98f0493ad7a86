#pragma once

// The Windows 9x side of a driver module: a virtual device (VxD) is known by
// its device descriptor block, exported as <NAME>_DDB where NAME is the
// module's file name without the extension in upper case ("ZRZVXD.VXD"
// exports ZRZVXD_DDB). Its control procedure receives the system messages
// of a dynamically loaded VxD and the W32_DEVICEIOCONTROL requests that
// DeviceIoControl sends. A VxD includes Ntddk.h as well for the port,
// interrupt and trace services, which 9x VxDs reach the same way here.
//
// DIOCPARAMETERS carries 32-bit addresses on Windows 9x; here its address
// fields are pointers of this machine's width, in the same order.

#include "platform/kernel/Ntddk.h"

extern "C" {

using DWORD = std::uint32_t;

// System control messages.
inline constexpr DWORD SYS_DYNAMIC_DEVICE_INIT = 0x1B;
inline constexpr DWORD SYS_DYNAMIC_DEVICE_EXIT = 0x1C;
inline constexpr DWORD W32_DEVICEIOCONTROL = 0x23;

// W32_DEVICEIOCONTROL codes of the open and the close of a handle.
inline constexpr DWORD DIOC_OPEN = 0;
inline constexpr DWORD DIOC_GETVERSION = 0;
inline constexpr DWORD DIOC_CLOSEHANDLE = 0xFFFFFFFFu;

// A control procedure answers a system message with VXD_SUCCESS (anything
// else refuses it) and a W32_DEVICEIOCONTROL with 0 or a Windows error code.
inline constexpr DWORD VXD_SUCCESS = 0;
inline constexpr DWORD VXD_FAILURE = 1;

struct DIOCPARAMETERS {
    DWORD Internal1;
    DWORD VMHandle;
    DWORD Internal2;
    DWORD dwIoControlCode;
    void* lpvInBuffer;
    DWORD cbInBuffer;
    void* lpvOutBuffer;
    DWORD cbOutBuffer;
    DWORD* lpcbBytesReturned;
    void* lpoOverlapped;
    DWORD hDevice;
    DWORD tagProcess;
};
using PDIOCPARAMETERS = DIOCPARAMETERS*;

using VXD_CONTROL_PROC = DWORD(DWORD Message, PDIOCPARAMETERS Parameters);

struct VXD_DESCRIPTOR_BLOCK {
    char Name[8]; // blank-padded, as in the DDB
    USHORT MajorVersion;
    USHORT MinorVersion;
    VXD_CONTROL_PROC* ControlProc;
};

} // extern "C"
