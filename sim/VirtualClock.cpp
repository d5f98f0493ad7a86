#include "sim/VirtualClock.h"

#include <atomic>

namespace sim {
namespace {

std::atomic<std::uint64_t> NextClockId{1};
std::atomic<std::uint64_t> NextThreadSerial{1};

thread_local const std::uint64_t ThreadSerial = NextThreadSerial.fetch_add(1, std::memory_order_relaxed);

// The clock this thread used last and its time there. A thread flashing a
// drive uses one machine's clock over and over, so one entry is enough.
struct LastClock {
    std::uint64_t Id = 0;
    std::uint64_t* Time = nullptr;
};
thread_local LastClock Cache;

} // namespace

VirtualClock::VirtualClock() : Id(NextClockId.fetch_add(1, std::memory_order_relaxed)) {}

VirtualClock::~VirtualClock() = default;

std::uint64_t& VirtualClock::ThreadTime() const {
    if (Cache.Id == Id) {
        return *Cache.Time;
    }
    return FindOrAddThread();
}

std::uint64_t& VirtualClock::FindOrAddThread() const {
    std::lock_guard guard(Lock);
    std::unique_ptr<std::uint64_t>& time = Threads[ThreadSerial];
    if (!time) {
        time = std::make_unique<std::uint64_t>(0);
    }
    Cache = {Id, time.get()};
    return *time;
}

} // namespace sim
