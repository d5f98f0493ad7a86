// Keeping the system awake and the state of its power supply.

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"

#include <mutex>
#include <string>

namespace {

// What the process asked for last: Windows keeps it per thread, the program
// sets it from its main thread only, and the system's hold behind it is one
// for the whole process.
struct ExecutionRequest {
    std::mutex Lock;
    std::string Reason = "Varnex is updating drive firmware";
    EXECUTION_STATE Held = 0; // the flags of the request in force, 0 = none
};

ExecutionRequest& Request() {
    static ExecutionRequest request;
    return request;
}

constexpr EXECUTION_STATE AwakeFlags = ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED | ES_AWAYMODE_REQUIRED;

} // namespace

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    ExecutionRequest& request = Request();
    std::lock_guard lock(request.Lock);
    const EXECUTION_STATE previous = ES_CONTINUOUS | request.Held;
    if ((flags & ES_CONTINUOUS) == 0) {
        // A one-time reset of the idle timers: the hold of a continuous
        // request already keeps this system from acting on its idle time,
        // and without one there is nothing lasting to do.
        return previous;
    }
    win32::Backend& backend = win32::ActiveBackend();
    if ((flags & AwakeFlags) == 0) {
        backend.ReleaseAwake();
        request.Held = 0;
        return previous;
    }
    if (!backend.HoldAwake(request.Reason)) {
        return 0; // the call fails with NULL, as on Windows
    }
    request.Held = flags & AwakeFlags;
    return previous;
}

BOOL VarnexSetExecutionReasonA(LPCSTR reason) {
    if (reason == nullptr || reason[0] == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ExecutionRequest& request = Request();
    std::lock_guard lock(request.Lock);
    request.Reason = reason;
    return TRUE;
}

BOOL GetSystemPowerStatus(SYSTEM_POWER_STATUS* status) {
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *status = win32::ActiveBackend().PowerStatus();
    return TRUE;
}
