#pragma once

// High-resolution stopwatch on the system's performance counter (the
// machine's clock: virtual on a simulated machine). Every interval is
// reduced by the calibrated cost of one empty Start/Stop pair.

#include <cstdint>

class HiTimer {
public:
    HiTimer();
    ~HiTimer();
    HiTimer(const HiTimer&) = delete;
    HiTimer& operator=(const HiTimer&) = delete;

    void Start(bool reset);
    void Stop();
    void Reset();
    // Seconds of the running interval; 0 when not running.
    long double Elapsed();
    // Seconds accumulated (plus the running interval up to its last reading).
    long double Total() const;
    // Lets the application process the calling thread's messages until the
    // given seconds have passed.
    void WaitPumping(double seconds);

    std::int64_t Frequency = 0;  // counts per second
    std::int64_t StartCount = 0; // 0 = not running
    std::int64_t StopCount = 0;
    std::int64_t Accumulated = 0; // counts
    std::int64_t Overhead = 0;    // counts of one empty Start/Stop pair
    bool Disabled = false;        // no high-resolution counter on this machine

private:
    // A Disabled timer measures nothing for the commands (their durations
    // stay 0, so none ever counts as timed out), but the waits built on
    // Elapsed must still end: for them it falls back to the coarse
    // millisecond clock (GetTickCount) that every machine has.
    std::uint32_t CoarseStart = 0;
    bool CoarseRunning = false;
};
