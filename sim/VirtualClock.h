#pragma once

// The simulated machine's time. Nothing on a simulated machine waits in real
// time: Sleep, wait time-outs and the drives' delays move this clock forward,
// so a 120-second readiness wait ends at once and the same way every run.
// Reading the performance counter costs a little virtual time, as it costs a
// little real time on a real machine, so a loop that polls the counter until
// an interval has passed comes to an end.
//
// Time overlaps as it does on a real machine: each thread has a time of its
// own, and its waits and counter reads advance that time only, so workers
// flashing several drives at once do not add up each other's waits. A
// thread is first seen at 0, the moment the machine was opened, whatever
// other threads did before it: its time is then the same every run. Where
// threads meet (a drive that one thread used and another uses next) the
// later one catches up with the time of what they share (AdvanceTo); a
// drive keeps that time itself (OpticalDrive).
//
// Thread-safe. A thread finds its own time through a one-entry cache of its
// own, so the tens of thousands of counter reads of a polling pause take no
// lock.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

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

    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    // The calling thread's time.
    std::uint64_t NowNanoseconds() const { return ThreadTime(); }
    double NowSeconds() const { return static_cast<double>(NowNanoseconds()) / 1e9; }

    // Moves the calling thread's time on by `nanoseconds`.
    void Advance(std::uint64_t nanoseconds) { ThreadTime() += nanoseconds; }
    // Brings the calling thread's time forward to `nanoseconds` (never back):
    // what it waited for ended then.
    void AdvanceTo(std::uint64_t nanoseconds) {
        std::uint64_t& now = ThreadTime();
        now = now < nanoseconds ? nanoseconds : now;
    }
    void Sleep(std::uint32_t milliseconds) { Advance(std::uint64_t{milliseconds} * 1'000'000); }

    std::int64_t PerformanceFrequency() const { return CounterFrequency; }
    // The counter value now on the calling thread; the read itself advances
    // that thread's time by CounterReadCostNs.
    std::int64_t ReadPerformanceCounter() {
        std::uint64_t& now = ThreadTime();
        now += CounterReadCostNs;
        return static_cast<std::int64_t>(now / (1'000'000'000 / CounterFrequency));
    }

    // A wait for a condition that another thread makes true under `lock`
    // (an event being set). When `signalled()` already holds it returns true
    // at once. With an Infinite time-out it blocks in real time until another
    // thread signals `cv`. With a finite time-out the condition cannot come
    // true while this thread waits on a simulated machine where commands
    // complete before their call returns, so the time-out's worth of the
    // waiting thread's time passes and the condition is checked once more.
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
    // The calling thread's time on this clock, made 0 when first asked for.
    // Only that thread reads or writes it.
    std::uint64_t& ThreadTime() const;
    std::uint64_t& FindOrAddThread() const;

    // Never reused, unlike an address: a thread's cache cannot mistake a new
    // clock for an ended one.
    const std::uint64_t Id;
    mutable std::mutex Lock; // guards Threads
    // By thread serial (never reused either, unlike a thread id): a thread
    // that starts after another ended starts at 0, not at the ended one's time.
    mutable std::unordered_map<std::uint64_t, std::unique_ptr<std::uint64_t>> Threads;
};

} // namespace sim
