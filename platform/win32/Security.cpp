// The process token, the shutdown privilege, restart, and the membership
// check of the built-in "advapi32.dll".

#include "platform/win32/Security.h"
#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/Objects.h"

#include <atomic>
#include <cstring>
#include <strings.h>

namespace {

// The only privilege the program asks for.
constexpr LUID ShutdownPrivilegeLuid{19, 0};

class Token final : public win32::detail::KernelObject {
public:
    explicit Token(DWORD access) : Access(access) {}
    const DWORD Access;
};

// Whether this process's token has the shutdown privilege enabled; restart
// on the NT family needs it, as Windows checks it in ExitWindowsEx.
std::atomic<bool> ShutdownPrivilegeEnabled{false};

// A security identifier as AllocateAndInitializeSid builds it.
struct Sid {
    BYTE Revision = 1;
    BYTE SubAuthorityCount = 0;
    SID_IDENTIFIER_AUTHORITY Authority{};
    DWORD SubAuthority[8]{};
};

bool IsAdministratorsSid(const Sid& sid) {
    return sid.SubAuthorityCount == 2 &&
           std::memcmp(sid.Authority.Value, SECURITY_NT_AUTHORITY_VALUE, sizeof sid.Authority.Value) == 0 &&
           sid.SubAuthority[0] == SECURITY_BUILTIN_DOMAIN_RID &&
           sid.SubAuthority[1] == DOMAIN_ALIAS_RID_ADMINS;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
    if (process != GetCurrentProcess() || token == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    *token = win32::detail::InsertObject(std::make_shared<Token>(desiredAccess));
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid) {
    if (systemName != nullptr && systemName[0] != '\0') {
        // Only the local system is asked.
        return Fail(ERROR_NOT_SUPPORTED);
    }
    if (name == nullptr || luid == nullptr || strcasecmp(name, SE_SHUTDOWN_NAME) != 0) {
        return Fail(ERROR_NO_SUCH_PRIVILEGE);
    }
    *luid = ShutdownPrivilegeLuid;
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE handle, BOOL disableAllPrivileges, TOKEN_PRIVILEGES* newState, DWORD,
                           TOKEN_PRIVILEGES*, DWORD* returnLength) {
    const auto token = win32::detail::FindObjectOf<Token>(handle);
    if (!token) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if ((token->Access & TOKEN_ADJUST_PRIVILEGES) == 0) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    if (returnLength != nullptr) {
        *returnLength = 0;
    }
    if (disableAllPrivileges != FALSE) {
        ShutdownPrivilegeEnabled = false;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (newState == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // As on Windows, a privilege the account does not hold is skipped: the
    // call succeeds and the last error says ERROR_NOT_ALL_ASSIGNED.
    bool allAssigned = true;
    for (DWORD i = 0; i < newState->PrivilegeCount && i < 1; ++i) {
        const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
        const bool isShutdown = entry.Luid.LowPart == ShutdownPrivilegeLuid.LowPart &&
                                entry.Luid.HighPart == ShutdownPrivilegeLuid.HighPart;
        if (!isShutdown || !win32::ActiveBackend().HoldsShutdownPrivilege()) {
            allAssigned = false;
            continue;
        }
        ShutdownPrivilegeEnabled = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD) {
    win32::Backend& backend = win32::ActiveBackend();
    const bool needsPrivilege = (flags & (EWX_REBOOT | EWX_SHUTDOWN | EWX_POWEROFF)) != 0;
    if (needsPrivilege && backend.Family() == win32::PlatformFamily::Nt && !ShutdownPrivilegeEnabled) {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    if (!backend.Restart(flags)) {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    return TRUE;
}

namespace win32::detail {

void ResetProcessToken() {
    ShutdownPrivilegeEnabled = false;
}

BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* authority, BYTE subAuthorityCount, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                              DWORD sub7, PSID* sid) {
    if (authority == nullptr || sid == nullptr || subAuthorityCount == 0 || subAuthorityCount > 8) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    auto* built = new Sid;
    built->SubAuthorityCount = subAuthorityCount;
    built->Authority = *authority;
    const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    std::memcpy(built->SubAuthority, subs, subAuthorityCount * sizeof(DWORD));
    *sid = built;
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL* isMember) {
    if (token != nullptr || sid == nullptr || isMember == nullptr) {
        // Only the caller's own token (no handle) is checked.
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Membership counts only while the group is enabled in the token; the
    // machine says whether the user's Administrators group is.
    *isMember =
        IsAdministratorsSid(*static_cast<Sid*>(sid)) && ActiveBackend().UserIsAdministrator() ? TRUE : FALSE;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    delete static_cast<Sid*>(sid);
    return nullptr;
}

} // namespace win32::detail
