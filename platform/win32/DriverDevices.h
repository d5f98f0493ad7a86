#pragma once

// Devices that a kernel-side driver creates ("\\.\ZrzSys"), and the VxDs
// that the 9x family loads by opening them ("\\.\zrzvxd.vxd"): CreateFileA
// and DeviceIoControl hand such names and handles here.

#include "platform/win32/Types.h"

namespace win32::detail {

// "\\.\NAME" where NAME is not a drive letter.
bool IsDriverDeviceName(LPCSTR fileName);
HANDLE OpenDriverDevice(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition);
// False when the handle is no driver device (the caller goes on looking).
bool IsDriverDevice(HANDLE handle);
BOOL DriverDeviceControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                         LPDWORD returned);

} // namespace win32::detail
