// Version, last error, clock, events and the process heap.

#include "platform/win32/Api.h"
#include "platform/win32/Backend.h"
#include "platform/win32/Objects.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Kept per thread, as on Windows, so a call on one thread never overwrites the error another
// thread is about to read.
thread_local DWORD LastError = ERROR_SUCCESS;

// The pseudo-handles Windows gives for the current process and its heap.
const HANDLE CurrentProcessHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
// HeapAlloc and HeapFree accept only this value as a heap.
const HANDLE ProcessHeapHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x50000));

// The object behind a CreateEventA handle: Signalled is guarded by Lock, and Changed wakes the
// waiters in WaitRealTime when Set raises it.
class Event final : public win32::detail::KernelObject {
public:
    Event(bool manualReset, bool signalled) : ManualReset(manualReset), Signalled(signalled) {}

    void Set() {
        {
            std::lock_guard lock(Lock);
            Signalled = true;
        }
        // Notifies after the lock is released. Every waiter wakes, but for an auto-reset event
        // only the first to retake the lock takes the signal; the rest find Signalled false and go
        // back to waiting.
        Changed.notify_all();
    }
    // Wakes nobody, since no waiter waits for the signal to drop.
    void Reset() {
        std::lock_guard lock(Lock);
        Signalled = false;
    }
    // Takes the signal if there is one (an auto-reset event gives it to one
    // waiter only).
    bool TryTake() {
        std::lock_guard lock(Lock);
        return TakeLocked();
    }
    bool WaitRealTime(DWORD milliseconds) {
        std::unique_lock lock(Lock);
        if (milliseconds == INFINITE) {
            // The predicate form re-checks Signalled after every wake-up, so spurious wake-ups and
            // signals taken by another waiter keep it waiting.
            Changed.wait(lock, [this] { return Signalled; });
        } else if (!Changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [this] { return Signalled; })) {
            // wait_for returns false only when the time ran out with Signalled still false.
            return false;
        }
        return TakeLocked();
    }

private:
    bool TakeLocked() {
        if (!Signalled) {
            return false;
        }
        if (!ManualReset) {
            Signalled = false;
        }
        return true;
    }

    std::mutex Lock;
    std::condition_variable Changed;
    const bool ManualReset;
    bool Signalled;
};

} // namespace

DWORD GetLastError() {
    return LastError;
}

void SetLastError(DWORD error) {
    LastError = error;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // A size smaller than OSVERSIONINFOA fails, while a larger one is accepted. Only the first
    // sizeof(OSVERSIONINFOA) bytes are cleared and filled, and the caller's size is put back
    // afterwards.
    if (info == nullptr || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof(OSVERSIONINFOA));
    info->dwOSVersionInfoSize = size;
    switch (win32::ActiveBackend().Family()) {
    case win32::PlatformFamily::Nt:
        // Windows XP.
        info->dwMajorVersion = 5;
        info->dwMinorVersion = 1;
        info->dwBuildNumber = 2600;
        info->dwPlatformId = VER_PLATFORM_WIN32_NT;
        break;
    case win32::PlatformFamily::Windows9x:
        // Windows 98 SE.
        info->dwMajorVersion = 4;
        info->dwMinorVersion = 10;
        info->dwBuildNumber = 2222;
        info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
        break;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    return CurrentProcessHandle;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    const LONGLONG value = win32::ActiveBackend().CounterFrequency();
    // A frequency of 0 from the backend means the machine has no counter. Both counter calls then
    // fail with ERROR_NOT_SUPPORTED and zero the output when one is given.
    if (frequency == nullptr || value == 0) {
        if (frequency != nullptr) {
            frequency->QuadPart = 0;
        }
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    frequency->QuadPart = value;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    win32::Backend& backend = win32::ActiveBackend();
    if (count == nullptr || backend.CounterFrequency() == 0) {
        if (count != nullptr) {
            count->QuadPart = 0;
        }
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    count->QuadPart = backend.CounterNow();
    return TRUE;
}

// This and Sleep go through the backend, so the machine decides which clock they read and pass.
DWORD GetTickCount() {
    return win32::ActiveBackend().TickMilliseconds();
}

void Sleep(DWORD milliseconds) {
    win32::ActiveBackend().SleepMilliseconds(milliseconds);
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name != nullptr) {
        // Named events are shared between processes; the program uses none.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return win32::detail::InsertObject(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
    const auto event = win32::detail::FindObjectOf<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    const auto event = win32::detail::FindObjectOf<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    event->Reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // Only event handles can be waited on; any other handle fails with ERROR_INVALID_HANDLE.
    const auto event = win32::detail::FindObjectOf<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // A signal already present is taken before anything else, so a zero time-out acts as a pure
    // poll.
    if (event->TryTake()) {
        return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) {
        return WAIT_TIMEOUT;
    }
    win32::Backend& backend = win32::ActiveBackend();
    // An INFINITE wait falls through to the real wait even on a virtual-time machine.
    if (backend.VirtualTime() && milliseconds != INFINITE) {
        // On a simulated machine whatever signals an event does so before
        // control comes back to the waiter (the simulated devices complete
        // their work inside the call that starts it). A wait that finds no
        // signal therefore lasts its whole time-out, which passes on the
        // virtual clock at once.
        backend.SleepMilliseconds(milliseconds);
        return event->TryTake() ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    return event->WaitRealTime(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

HANDLE GetProcessHeap() {
    return ProcessHeapHandle;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (heap != ProcessHeapHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A zero-byte request allocates one byte so the caller still gets a non-null pointer that
    // HeapFree can release.
    void* memory = (flags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                                   : std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory) {
    if (heap != ProcessHeapHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Flags are ignored, and a null pointer is accepted because std::free does nothing with it.
    std::free(memory);
    return TRUE;
}
