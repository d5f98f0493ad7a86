#pragma once

// How often each step of the flash procedure sends its request before it
// gives up, and how long it pauses between two calls. A drive in its
// flash-access mode may be busy with an internal operation, and a disk on
// the same channel may hold the bus for a while; the driver never waits
// long itself, so the waiting is done here.

#include "platform/win32/Api.h"

namespace zrz {

struct RetryPolicy {
    int Calls;     // the first call and the retries
    DWORD PauseMs; // Sleep between two calls
};

inline constexpr RetryPolicy WaitForDevicePolicy{1001, 50};
inline constexpr RetryPolicy LoadUnitPolicy{17, 50};
inline constexpr RetryPolicy ResetPolicy{17, 50};
inline constexpr RetryPolicy IdentifyPacketPolicy{129, 50};
inline constexpr RetryPolicy TransferModePolicy{10001, 500};
inline constexpr RetryPolicy IdentifyFlashPolicy{1001, 50};
inline constexpr RetryPolicy EraseChipPolicy{1001, 100};
inline constexpr RetryPolicy ReadSectorPolicy{1001, 500};
inline constexpr RetryPolicy WriteBlockPolicy{1001, 500};
inline constexpr RetryPolicy ReadBytePolicy{1001, 50};

// Calls `attempt` until it succeeds or the policy's calls are spent.
template <class Attempt> bool Retried(const RetryPolicy& policy, Attempt attempt) {
    for (int call = 1; call <= policy.Calls; ++call) {
        if (attempt()) {
            return true;
        }
        if (call < policy.Calls) {
            Sleep(policy.PauseMs);
        }
    }
    return false;
}

} // namespace zrz
