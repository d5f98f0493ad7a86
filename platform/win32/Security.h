#pragma once

// The entry points of the built-in "advapi32.dll" module; callers reach them
// through LoadLibraryA and GetProcAddress (Api.h gives their types).

#include "platform/win32/Structures.h"
#include "platform/win32/Types.h"

namespace win32::detail {

BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                              DWORD sub7, PSID* sid);
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember);
PVOID FreeSid(PSID sid);

// A process that moves to another machine starts with a fresh token (no
// privilege enabled).
void ResetProcessToken();

} // namespace win32::detail
