#pragma once

// Files and the known folders: the calls that write the driver files to disk
// and remove them again, and the dump of a flash chip. File names are
// Windows names ("C:\WINDOWS\system32\DRIVERS\ZRZ.SYS"); the machine decides
// where their bytes really are (MachineServices.h).

#include "platform/win32/Types.h"

namespace win32 {
inline namespace api {

inline constexpr DWORD MAX_PATH = 260;

// CreateFileA dispositions (OPEN_EXISTING is in Types.h).
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

// File attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_INVALID_NAME = 123;

} // namespace api
} // namespace win32

using namespace win32::api;

// The known folders. Each returns the length of the name without its
// terminator, the size needed (with the terminator) when the buffer is too
// small, or 0 when it fails. GetTempPathA's name ends with a separator; the
// other two do not.
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);

// CreateFileA (Api.h) opens files as well as devices; WriteFile writes to a
// file opened for writing.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, void* overlapped);
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR fileName);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
