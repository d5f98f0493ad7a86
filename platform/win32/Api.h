#pragma once

// The Windows calls that the program makes, with Windows' names, argument
// shapes and results. Each goes to the active machine (Backend.h). Only the
// calls and the cases the program uses are served; anything else fails with
// ERROR_NOT_SUPPORTED or ERROR_INVALID_PARAMETER.

#include "platform/win32/FileApi.h"
#include "platform/win32/ServiceApi.h"
#include "platform/win32/SetupApi.h"
#include "platform/win32/Structures.h"

// Last error, per thread as on Windows.
DWORD GetLastError();
void SetLastError(DWORD error);

// Version and process.
BOOL GetVersionExA(OSVERSIONINFOA* info);
HANDLE GetCurrentProcess();

// Tokens, privileges, restart.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid);
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState,
                           DWORD bufferLength, TOKEN_PRIVILEGES* previousState, DWORD* returnLength);
BOOL ExitWindowsEx(UINT flags, DWORD reserved);

// The entry points of the built-in "advapi32.dll", reached through
// LoadLibraryA and GetProcAddress.
using AllocateAndInitializeSidFn = BOOL (*)(SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount,
                                            DWORD sub0, DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4,
                                            DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
using CheckTokenMembershipFn = BOOL (*)(HANDLE token, PSID sid, BOOL* isMember);
using FreeSidFn = PVOID (*)(PSID sid);

// Modules: the built-in "advapi32.dll" and the ASPI manager "WNASPI32".
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Time, on the machine's clock.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// Events and waits.
HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Drives and devices.
DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer);
UINT GetDriveTypeA(LPCSTR rootPathName);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, void* overlapped);

// Power: keeping the system awake while the drives are flashed, and the
// state of its power supply. The execution state is the process's, not one
// thread's: only the main thread sets it.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status);

// Our own calls, which Windows does not have (named Varnex... so that they
// are not taken for Windows' own):
// - The reason that the next SetThreadExecutionState holding the system
//   awake gives for it, which the system shows to whoever asks why it may not
//   sleep (Windows gives no reason with that call).
BOOL VarnexSetExecutionReasonA(LPCSTR reason);
// - Where the medium of the drive at `rootPathName` ("D:\") is mounted: the
//   folders as a list of strings, each ended by a zero, the list by one more
//   zero (an empty list: not mounted), in the shape of Windows'
//   GetVolumePathNamesForVolumeNameA. A buffer too small fails with
//   ERROR_MORE_DATA and `returnLength` says how long it must be.
BOOL VarnexGetDriveMountPointsA(LPCSTR rootPathName, LPSTR buffer, DWORD bufferLength, LPDWORD returnLength);

// The process heap.
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);

// The plain system message box; shown through the dialog service
// (DialogService.h).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
