#pragma once

// The five entry points of the built-in "setupapi.dll" that stop and restart
// the CD-ROM devices around a flash, reached through LoadLibraryA and
// GetProcAddress, and the structures they fill. Two of the structures hold a
// pointer-sized field and so grow on LP64: their sizes and offsets are taken
// with sizeof and offsetof and checked below (28 and 296 bytes on a 32-bit
// system).

#include "platform/win32/Types.h"

#include <cstddef>

namespace win32 {
inline namespace api {

using HDEVINFO = HANDLE;
using DI_FUNCTION = UINT;
using ULONG_PTR = std::uintptr_t;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

// {53F56308-B6BF-11D0-94F2-00A0C91EFB8B}: the CD-ROM device interface class.
inline constexpr GUID GUID_DEVINTERFACE_CDROM = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
// {4D36E965-E325-11CE-BFC1-08002BE10318}: the CD-ROM device setup class.
inline constexpr GUID GUID_DEVCLASS_CDROM = {
    0x4D36E965, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// On LP64 Reserved is 8 bytes wide and 8-aligned: it moves from 24 to 24
// (already aligned) and the size becomes 32 instead of 28.
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
static_assert(offsetof(SP_DEVINFO_DATA, DevInst) == 20);
static_assert(offsetof(SP_DEVINFO_DATA, Reserved) == 24);
static_assert(sizeof(SP_DEVINFO_DATA) == (sizeof(void*) == 8 ? 32 : 28));

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;
    DI_FUNCTION InstallFunction;
};
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8);

struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;
    DWORD Scope;
    DWORD HwProfile;
};
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

// On LP64 the five handle and pointer fields are 8 bytes wide from offset
// 16 (after padding), so Reserved moves from 32 to 56, DriverPath from 36 to
// 60 and the size becomes 320 instead of 296.
struct SP_DEVINSTALL_PARAMS_A {
    DWORD cbSize;
    DWORD Flags;
    DWORD FlagsEx;
    HWND hwndParent;
    void* InstallMsgHandler;
    PVOID InstallMsgHandlerContext;
    HANDLE FileQueue;
    ULONG_PTR ClassInstallReserved;
    DWORD Reserved;
    CHAR DriverPath[260];
};
static_assert(offsetof(SP_DEVINSTALL_PARAMS_A, hwndParent) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(offsetof(SP_DEVINSTALL_PARAMS_A, Reserved) == (sizeof(void*) == 8 ? 56 : 32));
static_assert(offsetof(SP_DEVINSTALL_PARAMS_A, DriverPath) == (sizeof(void*) == 8 ? 60 : 36));
static_assert(sizeof(SP_DEVINSTALL_PARAMS_A) == (sizeof(void*) == 8 ? 320 : 296));

inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

inline constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
inline constexpr DWORD DICS_ENABLE = 1;
inline constexpr DWORD DICS_DISABLE = 2;
inline constexpr DWORD DICS_PROPCHANGE = 3;
inline constexpr DWORD DICS_START = 4;
inline constexpr DWORD DICS_STOP = 5;
inline constexpr DWORD DICS_FLAG_GLOBAL = 1;
inline constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 2;
inline constexpr DWORD DI_NEEDRESTART = 0x00000080;
inline constexpr DWORD DI_NEEDREBOOT = 0x00000100;

inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
// setupapi's own codes (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | n).
inline constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
inline constexpr DWORD ERROR_NO_CLASSINSTALL_PARAMS = 0xE0000215;
inline constexpr DWORD ERROR_DI_DO_DEFAULT = 0xE000020E;

using SetupDiGetClassDevsAFn = HDEVINFO (*)(const GUID* classGuid, LPCSTR enumerator, HWND parent,
                                            DWORD flags);
using SetupDiEnumDeviceInfoFn = BOOL (*)(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
using SetupDiGetDeviceInstallParamsAFn = BOOL (*)(HDEVINFO set, SP_DEVINFO_DATA* data,
                                                  SP_DEVINSTALL_PARAMS_A* params);
using SetupDiSetClassInstallParamsAFn = BOOL (*)(HDEVINFO set, SP_DEVINFO_DATA* data,
                                                 SP_CLASSINSTALL_HEADER* params, DWORD size);
using SetupDiCallClassInstallerFn = BOOL (*)(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* data);

} // namespace api
} // namespace win32

using namespace win32::api;

namespace win32::detail {

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data);
BOOL SetupDiGetDeviceInstallParamsA(HDEVINFO set, SP_DEVINFO_DATA* data, SP_DEVINSTALL_PARAMS_A* params);
BOOL SetupDiSetClassInstallParamsA(HDEVINFO set, SP_DEVINFO_DATA* data, SP_CLASSINSTALL_HEADER* params,
                                   DWORD size);
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* data);

} // namespace win32::detail
