#pragma once

// The Windows types and constants that the program's drive and system code
// uses, with their Windows widths: on LP64 a DWORD stays 32 bits and a LONG
// stays 32 bits, while handles and pointers take the machine's width.
//
// They live in win32::api and are also visible unqualified, as Windows
// headers make them: code written against Windows reads `DWORD`, code of
// this project that prefers to say where a name comes from reads
// `win32::DWORD`.

#include <cstdint>

namespace win32 {
inline namespace api {

using BOOL = int;
using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using DWORDLONG = std::uint64_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using PVOID = void*;
using SIZE_T = std::size_t;

using HANDLE = void*;
using PHANDLE = HANDLE*;
using HMODULE = HANDLE;
using HINSTANCE = HANDLE;
using HWND = HANDLE;
using PSID = void*;
// An entry point as GetProcAddress hands it out; the caller casts it to the
// entry point's own type.
using FARPROC = void (*)();

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Error codes (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_CRC = 23;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;

// CreateFileA.
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
inline constexpr DWORD OPEN_EXISTING = 3;

// GetDriveTypeA.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// GetVersionExA.
inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// Tokens, privileges and restart.
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";
inline constexpr UINT EWX_LOGOFF = 0;
inline constexpr UINT EWX_SHUTDOWN = 1;
inline constexpr UINT EWX_REBOOT = 2;
inline constexpr UINT EWX_FORCE = 4;
inline constexpr UINT EWX_POWEROFF = 8;
inline constexpr BYTE SECURITY_NT_AUTHORITY_VALUE[6] = {0, 0, 0, 0, 0, 5};
inline constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 0x20;
inline constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 0x220;

// Waits.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// SetThreadExecutionState.
using EXECUTION_STATE = DWORD;
inline constexpr EXECUTION_STATE ES_SYSTEM_REQUIRED = 0x00000001u;
inline constexpr EXECUTION_STATE ES_DISPLAY_REQUIRED = 0x00000002u;
inline constexpr EXECUTION_STATE ES_AWAYMODE_REQUIRED = 0x00000040u;
inline constexpr EXECUTION_STATE ES_CONTINUOUS = 0x80000000u;

// SYSTEM_POWER_STATUS.
inline constexpr BYTE AC_LINE_OFFLINE = 0;
inline constexpr BYTE AC_LINE_ONLINE = 1;
inline constexpr BYTE AC_LINE_UNKNOWN = 255;
inline constexpr BYTE BATTERY_FLAG_HIGH = 1;
inline constexpr BYTE BATTERY_FLAG_LOW = 2;
inline constexpr BYTE BATTERY_FLAG_CRITICAL = 4;
inline constexpr BYTE BATTERY_FLAG_CHARGING = 8;
inline constexpr BYTE BATTERY_FLAG_NO_BATTERY = 128;
inline constexpr BYTE BATTERY_FLAG_UNKNOWN = 255;
inline constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 255;
inline constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFFu;

// Heap.
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// MessageBoxA.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Device control codes the program sends.
inline constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
inline constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x41018;
inline constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;
// A volume locked for the caller alone, until unlocked or its handle closes.
inline constexpr DWORD FSCTL_LOCK_VOLUME = 0x90018;
inline constexpr DWORD FSCTL_UNLOCK_VOLUME = 0x9001C;

// SCSI_PASS_THROUGH_DIRECT::DataIn.
inline constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
inline constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
inline constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;

} // namespace api
} // namespace win32

using namespace win32::api;
