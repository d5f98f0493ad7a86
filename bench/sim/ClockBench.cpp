// Prints what a performance counter read costs in real time on a simulated
// machine's clock: on one thread, and on five threads reading at once as
// five flash workers do in their 3-second pauses (30,000 reads each).

#include "sim/VirtualClock.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int ReadsPerPause = 30'000;
constexpr int Pauses = 100;

// Polls the counter for `Pauses` virtual 3-second pauses.
void PollPauses(sim::VirtualClock& clock) {
    for (int pause = 0; pause < Pauses; ++pause) {
        const std::int64_t start = clock.ReadPerformanceCounter();
        while (clock.ReadPerformanceCounter() - start < 3 * clock.PerformanceFrequency()) {
        }
    }
}

double NanosecondsPerRead(int threads) {
    sim::VirtualClock clock;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        workers.emplace_back([&clock] { PollPauses(clock); });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    const auto elapsed = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin);
    return elapsed.count() / (static_cast<double>(threads) * Pauses * ReadsPerPause);
}

} // namespace

int main() {
    for (const int threads : {1, 5}) {
        std::printf("%d thread(s): %.1f ns of real time per counter read (wall clock over all threads)\n",
                    threads, NanosecondsPerRead(threads));
    }
    return 0;
}
