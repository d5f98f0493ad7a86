/*
 * Measures intervals in performance-counter counts, takes a calibrated overhead off each one, and
 * adds them up in Accumulated across Start/Stop pairs until a reset. A StartCount of zero marks
 * the timer as stopped, and Stop, Reset, Elapsed, Total and the destructor branch on that. On a
 * machine without the counter, Disabled is set and Start, Stop, Reset and Elapsed switch to the
 * coarse tick clock.
 */
#include "drive/HiTimer.h"

#include "platform/win32/Api.h"
#include "platform/win32/DialogService.h"

HiTimer::HiTimer() {
    LARGE_INTEGER frequency{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 0) {
        Disabled = true;
        return;
    }
    Frequency = frequency.QuadPart;
    // Calibrate: what an empty Start/Stop pair reads on the counter.
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    StartCount = count.QuadPart;
    // Overhead is still 0 at this point, so Stop stores the raw cost of one counter-read pair in
    // Accumulated, and that value becomes Overhead. The fields are then cleared so that the first
    // real Start finds a stopped timer.
    Stop();
    Overhead = Accumulated;
    StartCount = 0;
    StopCount = 0;
    Accumulated = 0;
}

HiTimer::~HiTimer() {
    if (StartCount != 0) {
        Stop();
    }
}

void HiTimer::Start(bool reset) {
    if (Disabled) {
        CoarseStart = GetTickCount();
        CoarseRunning = true;
        return;
    }
    // Start(false) keeps Accumulated, so several intervals add up; Start(true) first closes any
    // running interval and clears the sum.
    if (reset) {
        Reset();
    }
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    StartCount = count.QuadPart;
}

void HiTimer::Stop() {
    if (Disabled) {
        CoarseRunning = false;
        return;
    }
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    StopCount = count.QuadPart;
    // Example: with Overhead 3, a start at 1000 and a stop at 1500 add 497 counts.
    Accumulated += StopCount - StartCount - Overhead;
    StartCount = 0;
}

void HiTimer::Reset() {
    if (Disabled) {
        CoarseRunning = false;
        return;
    }
    if (StartCount != 0) {
        Stop();
    }
    Accumulated = 0;
}

long double HiTimer::Elapsed() {
    if (Disabled) {
        return CoarseRunning ? static_cast<long double>(GetTickCount() - CoarseStart) / 1000.0L : 0.0L;
    }
    if (StartCount == 0) {
        return 0.0L;
    }
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    StopCount = count.QuadPart;
    // StopCount is refreshed here, which is why Elapsed is not const and why Total counts the
    // running interval only up to this reading.
    return static_cast<long double>(StopCount - StartCount - Overhead) / static_cast<long double>(Frequency);
}

long double HiTimer::Total() const {
    if (Disabled) {
        return 0.0L;
    }
    if (StartCount == 0) {
        return static_cast<long double>(Accumulated) / static_cast<long double>(Frequency);
    }
    return static_cast<long double>(Accumulated + StopCount - StartCount - Overhead) /
           static_cast<long double>(Frequency);
}

void HiTimer::WaitPumping(double seconds) {
    // Example: a wait of 0.5 s on a counter of 10,000,000 counts per second ends once the
    // interval, less Overhead, reaches 5,000,000 counts.
    Start(true);
    while (Elapsed() < seconds) {
        win32::ProcessPendingMessages();
        // A short sleep between rounds keeps the wait from occupying a whole
        // processor, and lets the coarse clock of a Disabled timer move.
        Sleep(1);
    }
    Stop();
}
