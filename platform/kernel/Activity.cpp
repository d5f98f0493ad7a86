#include "platform/kernel/Activity.h"

#include <atomic>

namespace kernel {
namespace {

// Relaxed: the counts are read after the work they count has been joined.
std::atomic<std::uint64_t> Requests{0};
std::atomic<std::uint64_t> PortAccesses{0};

} // namespace

Activity ActivitySoFar() {
    return {Requests.load(std::memory_order_relaxed), PortAccesses.load(std::memory_order_relaxed)};
}

void CountRequest() {
    Requests.fetch_add(1, std::memory_order_relaxed);
}

void CountPortAccess() {
    PortAccesses.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kernel
