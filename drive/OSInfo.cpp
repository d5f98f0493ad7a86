/*
 * Finds out at construction whether Windows belongs to the NT family, and ExitSystem uses that
 * flag to decide whether the shutdown privilege must first be enabled in the process token.
 * Administrator membership is checked through functions looked up in advapi32 at run time, and
 * their addresses are kept in the public pointer fields.
 */
#include "drive/OSInfo.h"

OSInfo::OSInfo() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        NtFamily = true;
    }
}

bool OSInfo::ExitSystem(std::uint32_t flags) {
    // Only the NT family has per-process privileges; on the other family the call goes straight to
    // ExitWindowsEx.
    if (NtFamily) {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            return false;
        }
        TOKEN_PRIVILEGES privileges{};
        LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        // AdjustTokenPrivileges succeeds even when the account lacks the
        // privilege; only the last error tells.
        const bool enabled = GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        if (!enabled) {
            return false;
        }
    }
    // EWX_FORCE is always added, so running programs are closed without being asked to save.
    return ExitWindowsEx(flags | EWX_FORCE, 0) != FALSE;
}

bool OSInfo::Reboot() {
    return ExitSystem(EWX_REBOOT);
}

bool OSInfo::IsAdministrator() {
    HMODULE library = LoadLibraryA("advapi32.dll");
    if (library != nullptr) {
        pfnAllocateAndInitializeSid =
            reinterpret_cast<AllocateAndInitializeSidFn>(GetProcAddress(library, "AllocateAndInitializeSid"));
        pfnCheckTokenMembership =
            reinterpret_cast<CheckTokenMembershipFn>(GetProcAddress(library, "CheckTokenMembership"));
        pfnFreeSid = reinterpret_cast<FreeSidFn>(GetProcAddress(library, "FreeSid"));
    }
    // If the library or any of the three functions is missing, the answer is false, the same as
    // for a user who is not an administrator.
    if (library == nullptr || pfnAllocateAndInitializeSid == nullptr || pfnCheckTokenMembership == nullptr ||
        pfnFreeSid == nullptr) {
        if (library != nullptr) {
            FreeLibrary(library);
        }
        return false;
    }

    SID_IDENTIFIER_AUTHORITY ntAuthority{};
    for (int i = 0; i < 6; ++i) {
        ntAuthority.Value[i] = SECURITY_NT_AUTHORITY_VALUE[i];
    }
    PSID administrators = nullptr;
    bool answer = false;
    // Builds the SID of the built-in Administrators group: the NT authority with two
    // subauthorities, the builtin domain and the admins alias, and the remaining six left at zero.
    if (pfnAllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &administrators)) {
        BOOL member = FALSE;
        // A null token makes CheckTokenMembership test the calling thread's token. Both the call's
        // result and the membership flag must be true.
        answer = pfnCheckTokenMembership(nullptr, administrators, &member) && member;
        pfnFreeSid(administrators);
    }
    FreeLibrary(library);
    return answer;
}
