#pragma once

// The simulated machine's time. Nothing on a simulated machine waits in real
// time: Sleep, wait time-outs and the drives' delays move this clock forward,
// so a 120-second readiness wait ends at once and the same way every run.
// Reading the performance counter costs a little virtual time, as it costs a
// little real time on a real machine, so a loop that polls the counter until
// an interval has passed comes to an end.
//
// Thread-safe: several flash workers share one clock; their waits add up.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sim {

class VirtualClock {
public:
    // Counts per second of the performance counter (100-ns ticks, the common
    // frequency of the counter on the NT family).
    static constexpr std::int64_t CounterFrequency = 10'000'000;
    // Virtual time one counter read costs. Small against any interval the
    // program measures, large enough that a 3-second polling pause needs
    // only tens of thousands of reads.
    static constexpr std::uint64_t CounterReadCostNs = 100'000;
    // A wait time-out of this many milliseconds never expires.
    static constexpr std::uint32_t Infinite = 0xFFFFFFFFu;

    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    std::uint64_t NowNanoseconds() const { return Now.load(std::memory_order_acquire); }
    double NowSeconds() const { return static_cast<double>(NowNanoseconds()) / 1e9; }

    void Advance(std::uint64_t nanoseconds) { Now.fetch_add(nanoseconds, std::memory_order_acq_rel); }
    void Sleep(std::uint32_t milliseconds) { Advance(std::uint64_t{milliseconds} * 1'000'000); }

    std::int64_t PerformanceFrequency() const { return CounterFrequency; }
    // The counter value now; the read itself advances the clock by
    // CounterReadCostNs.
    std::int64_t ReadPerformanceCounter() {
        const std::uint64_t before = Now.fetch_add(CounterReadCostNs, std::memory_order_acq_rel);
        return static_cast<std::int64_t>((before + CounterReadCostNs) / (1'000'000'000 / CounterFrequency));
    }

    // A wait for a condition that another thread makes true under `lock`
    // (an event being set). When `signalled()` already holds it returns true
    // at once. With an Infinite time-out it blocks in real time until another
    // thread signals `cv`. With a finite time-out the condition cannot come
    // true while this thread waits on a simulated machine where commands
    // complete before their call returns, so the time-out's worth of virtual
    // time passes and the condition is checked once more.
    template <typename Predicate>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Predicate signalled,
                 std::uint32_t timeoutMilliseconds) {
        if (signalled()) {
            return true;
        }
        if (timeoutMilliseconds == Infinite) {
            cv.wait(lock, signalled);
            return true;
        }
        Sleep(timeoutMilliseconds);
        return signalled();
    }

private:
    std::atomic<std::uint64_t> Now{0};
};

} // namespace sim
