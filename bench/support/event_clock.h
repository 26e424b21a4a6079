// When a host callback ran, on the simulator's clock, and how often: what
// the benchmarks time a card event against (sim_first_seen_ns).
#ifndef READER_DRAVIK_BENCH_EVENT_CLOCK_H
#define READER_DRAVIK_BENCH_EVENT_CLOCK_H

#include <atomic>
#include <chrono>
#include <thread>

#include "lib160_sim.h"

namespace bench {

inline void SleepNs(double ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<long long>(ns))); }

struct EventClock {
    std::atomic<int> count{0};
    std::atomic<long long> lastNs{0};

    // From the callback.
    void Note() {
        lastNs.store(sim_now_ns());
        count.fetch_add(1);
    }
    // Until more than `above` callbacks ran; false after timeoutNs.
    bool WaitAbove(int above, double timeoutNs) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(static_cast<long long>(timeoutNs));
        while (count.load() <= above) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
};

}  // namespace bench

#endif
