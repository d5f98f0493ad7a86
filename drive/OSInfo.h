#pragma once

// Which Windows family the program runs on, the right to restart the
// machine after a flash, and whether the user is an administrator.

#include "platform/win32/Api.h"

#include <cstdint>

class OSInfo {
public:
    OSInfo();

    bool IsNT() const { return NtFamily; }
    // Ends the system with `flags` plus EWX_FORCE.
    bool ExitSystem(std::uint32_t flags);
    // Restart, closing running programs without asking.
    bool Reboot();
    // The current user belongs to the local Administrators group.
    bool IsAdministrator();

    bool NtFamily = false;
    AllocateAndInitializeSidFn pfnAllocateAndInitializeSid = nullptr;
    CheckTokenMembershipFn pfnCheckTokenMembership = nullptr;
    FreeSidFn pfnFreeSid = nullptr;
};
