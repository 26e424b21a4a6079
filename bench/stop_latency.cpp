// How long ReaderStop takes once the current cycle's SDK calls are done: the
// pause between cycles is cut short by the stop, so the answer should be a
// few milliseconds at most, not the rest of the 50 ms pause.
//
// Usage: stop_latency [iterations=200] [call_delay_us=500]
// Each iteration starts polling with three cards on the simulated reader,
// waits a random time (0 to 120 ms, so stops land both inside the SDK calls
// and inside the pause), stops, and reads the call trace:
//   after cycle = ReaderStop's return - max(stop request, end of the last
//                 cycle call), the figure that matters; it includes the
//                 four exit calls (4 x the call delay);
//   wake-up     = first exit call - max(stop request, end of the last cycle
//                 call): how fast the pause gives way;
//   join        = ReaderStop's return - end of the last exit call;
//   whole stop  = ReaderStop's return - stop request.
// The end of a call is taken as its start plus the configured call delay.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "kx_sim.h"
#include "lib160_sim.h"
#include "reader_dravik.h"

namespace {

int READER_CALL IgnoreCard(int, int, void *) { return 0; }

struct Sample {
    double afterCycleMs;
    double wakeUpMs;
    double joinMs;
    double wholeStopMs;
    bool inPause;  // the stop came after the cycle's calls had ended
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[i];
}

void Report(const char *what, const std::vector<Sample> &samples, double Sample::*field) {
    std::vector<double> v;
    for (const auto &s : samples) v.push_back(s.*field);
    if (v.empty()) {
        std::printf("%-12s (none)\n", what);
        return;
    }
    std::printf("%-12s median %7.3f ms   p90 %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, Percentile(v, 0.5),
                Percentile(v, 0.9), Percentile(v, 0.99), Percentile(v, 1.0));
}

// One start, wait, stop; false when the trace does not show a whole run.
bool Measure(std::mt19937 &random, long long delayNs, Sample &sample) {
    sim_trace_clear();
    if (ReaderStart(IgnoreCard, nullptr) != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 120000));
    const long long requested = sim_now_ns();
    if (ReaderStop() != 0) return false;
    const long long returned = sim_now_ns();

    std::vector<SimTraceEntry> trace(static_cast<size_t>(sim_trace_count()));
    for (size_t i = 0; i < trace.size(); ++i) sim_trace_get(static_cast<int>(i), &trace[i]);
    // The exit steps are the last four calls; the one before them ended the cycle.
    if (trace.size() < 6 || trace[trace.size() - 4].call != SIM_IccClose) return false;
    const SimTraceEntry &firstExit = trace[trace.size() - 4];
    const SimTraceEntry &lastCycle = trace[trace.size() - 5];
    const long long cycleEnd = lastCycle.time_ns + delayNs;
    const long long from = std::max(requested, cycleEnd);
    sample.afterCycleMs = (returned - from) / 1e6;
    sample.wakeUpMs = (firstExit.time_ns - from) / 1e6;
    sample.joinMs = (returned - (trace.back().time_ns + delayNs)) / 1e6;
    sample.wholeStopMs = (returned - requested) / 1e6;
    sample.inPause = requested >= cycleEnd;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const int iterations = argc > 1 ? std::atoi(argv[1]) : 200;
    const int delayUs = argc > 2 ? std::atoi(argv[2]) : 500;
    if (InitReader() != 0) {
        std::fprintf(stderr, "InitReader failed: is the simulated Lib160 beside the module?\n");
        return 1;
    }
    kx_sim_set_log_capacity(1000);
    const unsigned char cpu[] = {0x3B, 0x0A, 0xFF};
    const unsigned char memory[] = {1, 2, 3, 4, 5, 6};
    const unsigned char m1[] = {0xDE, 0xAD, 0xBE, 0xEF};
    sim_cpu_insert(0, cpu, sizeof cpu);
    sim_memory_insert(memory);
    sim_m1_present(m1);
    sim_set_call_delay_us(delayUs);

    std::mt19937 random(7);
    std::vector<Sample> all, inPause, inCalls;
    for (int i = 0; i < iterations; ++i) {
        Sample s;
        if (!Measure(random, delayUs * 1000LL, s)) {
            std::fprintf(stderr, "iteration %d: unexpected trace\n", i);
            continue;
        }
        all.push_back(s);
        (s.inPause ? inPause : inCalls).push_back(s);
    }
    DeinitReader();

    std::printf("stop_latency: %zu stops, SDK call delay %d us (6 calls a cycle), pause 50 ms\n", all.size(), delayUs);
    std::printf("-- all stops\n");
    Report("after cycle", all, &Sample::afterCycleMs);
    Report("wake-up", all, &Sample::wakeUpMs);
    Report("join", all, &Sample::joinMs);
    Report("whole stop", all, &Sample::wholeStopMs);
    std::printf("-- %zu stops requested during the pause\n", inPause.size());
    Report("after cycle", inPause, &Sample::afterCycleMs);
    std::printf("-- %zu stops requested during the cycle's SDK calls\n", inCalls.size());
    Report("after cycle", inCalls, &Sample::afterCycleMs);
    Report("whole stop", inCalls, &Sample::wholeStopMs);
    return all.empty() ? 1 : 0;
}
