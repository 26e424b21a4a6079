// The module against the floor that the reader sets: event latency from the
// SDK call that first sees a card to the host callback, stop latency, idle
// CPU, the queries while the workers churn cards, and the photo copy. Runs on
// both targets (win32 under Wine) and prints rows of the benchmark table.
//
// Usage: bench_reader [--quick] [--only events|stop|idle|queries|photo|idread] [--no-header]
//                     [--idle-marks]  (lines "# begin/end LABEL" around the idle windows)
//                     [--samples FILE]  (every event and stop latency: "SERIES<tab>NS" a line)
// Run it in a folder of its own: the simulated reader writes zp.bmp there.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_platform.h"
#include "bench_table.h"
#include "event_clock.h"
#include "kx_sim.h"
#include "lib160_sim.h"
#include "reader/sdk/kx_api.h"
#include "reader_dravik.h"
#include "sim_cards.h"

namespace {

using bench::Duration;
using bench::Histogram;
using bench::Number;
using bench::Row;
using namespace bench::cards;
using Clock = std::chrono::steady_clock;

const std::string kTarget = benchplat::TargetName();
// Initialised after kTarget because it reads it; within one source file such constants are set up
// from top to bottom.
const bool kNative = kTarget == "native";
constexpr double kPauseNs = 50e6;  // the workers' pause between cycles

bench::Options g_options;

using bench::SleepNs;

// The raw samples behind a row, for the pictures tools/bench.sh draws.
void SaveSamples(const std::string &series, const std::vector<double> &samples) {
    if (g_options.samples.empty()) return;
    // Append mode lets many series share one file, since each measurement opens and closes it
    // anew. It also means that a second run with the same file name adds to the old samples.
    if (FILE *out = std::fopen(g_options.samples.c_str(), "a")) {
        for (double ns : samples) std::fprintf(out, "%s\t%.0f\n", series.c_str(), ns);
        std::fclose(out);
    }
}

// ---- Callbacks: they note when they ran, on the simulator's clock ----

using bench::EventClock;
// Five elements let the event code serve as the index directly; element 0 stays unused.
EventClock g_cardEvents[5];  // by event code 1 to 4
EventClock g_idEvents;

int READER_CALL OnCardEvent(int event, int, void *) {
    // The range check keeps a code outside 1 to 4 from indexing past the array; such an event is
    // not noted at all.
    if (event >= 1 && event <= 4) g_cardEvents[event].Note();
    return 0;
}

int READER_CALL OnIdCardEvent(int, void *) {
    g_idEvents.Note();
    return 0;
}

// Poll and discern cycles per second, from the simulator's call counters.
double MeanCycleNs(int call, int callsPerCycle, double windowNs) {
    const long long before = sim_call_count(call);
    const auto start = Clock::now();
    SleepNs(windowNs);
    // The window is timed rather than assumed, because a sleep can last longer than asked.
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double cycles = static_cast<double>(sim_call_count(call) - before) / callsPerCycle;
    // The result is nanoseconds per cycle. With 40 calls in a window of 1 s and two calls per
    // cycle there were 20 cycles, so it returns 50 ms. If no call was counted, the pause alone
    // stands in for the cycle, which also avoids a division by zero.
    return cycles > 0 ? elapsed / cycles : kPauseNs;
}

// The discern worker is started only if the poll worker did start; false can therefore mean that
// one of them is running.
bool StartBothWorkers() { return ReaderStart(OnCardEvent, nullptr) == 0 && DiscernIdCard(OnIdCardEvent, nullptr) == 0; }

void StopBothWorkers() {
    // Both results are ignored on purpose of use: MeasureStop calls this when one of the workers
    // has already been stopped, just to end the other one.
    ReaderStop();
    StopIdCardDiscern();
}

// ---- Event latency ----

struct Kind {
    const char *name;
    int simKind;
    // Several kinds share a clock, for example the two CPU slots and the three ID card variants,
    // so only one kind may be measured at a time.
    EventClock *clock;
    // Receives a number that differs from run to run, so that successive presentations can be told
    // apart.
    std::function<void(int)> present;
    std::function<void()> remove;
    bool discern;  // seen by the discern worker, not the poll worker
};

// Each run waits for a random moment of the cycle, presents a card and waits for the callback.
// That gives two figures: from the first SDK sighting to the callback, which is the module's own
// overhead, and from the presentation to the callback, which also holds the wait for the next
// poll.
void MeasureKind(const Kind &kind, int runs, std::mt19937 &random) {
    std::vector<double> overhead, endToEnd;
    int raced = 0, lost = 0;
    // This first estimate only sets the range of the random phases. One reset call counts as a
    // discern cycle and two IccInit calls as a poll cycle; the same divisors must be used again
    // for the batch below.
    const double periodNs = MeanCycleNs(kind.discern ? SIM_writeIDReset : SIM_IccInit, kind.discern ? 1 : 2,
                                        g_options.quick ? 0.2e9 : 1e9);
    const long long cyclesBefore = sim_call_count(kind.discern ? SIM_writeIDReset : SIM_IccInit);
    const auto batchStart = Clock::now();
    for (int i = 0; i < runs; ++i) {
        // A uniform phase against the cycle, as a person presenting a card.
        SleepNs(std::uniform_real_distribution<double>(0, periodNs)(random));
        // The count must be read before the card is presented. A fast callback could otherwise
        // come first and be part of the old count, and the wait would then run into its timeout.
        const int before = kind.clock->count.load();
        const long long presented = sim_now_ns();
        kind.present(1000 + i);
        // After 5 s the event is given up as lost. It enters neither list of latencies but shows
        // in the row's count.
        if (!kind.clock->WaitAbove(before, 5e9)) {
            ++lost;
            continue;
        }
        const long long called = kind.clock->lastNs.load();
        const long long seen = sim_first_seen_ns(kind.simKind);
        // Both times come from the simulator's clock, so they can be subtracted. A raced run still
        // counts here, because this figure does not need the first sighting.
        endToEnd.push_back(static_cast<double>(called - presented));
        // The discern worker may pick up a card presented during its read
        // before its next reset stamps it; such a run has no first sighting.
        if (seen == 0 || seen > called) {
            ++raced;
        } else {
            overhead.push_back(static_cast<double>(called - seen));
        }
    }
    // The cycle is measured again over the whole batch, since reading cards makes cycles longer
    // than the estimate made beforehand. 200 IccInit calls in 5.5 s, for instance, are 100 cycles
    // of 55 ms. If no calls were counted, the first estimate is kept.
    const double batchNs = std::chrono::duration<double, std::nano>(Clock::now() - batchStart).count();
    const double batchCycles = static_cast<double>(sim_call_count(kind.discern ? SIM_writeIDReset : SIM_IccInit) -
                                                   cyclesBefore) /
                               (kind.discern ? 1 : 2);
    const double cycleNs = batchCycles > 0 ? batchNs / batchCycles : periodNs;
    // The card goes away only after the last run; within the batch each presentation follows the
    // former one without a removal.
    kind.remove();
    SaveSamples(std::string("event: ") + kind.name, overhead);

    Row r{kTarget, std::string("event latency, ") + kind.name + ": first SDK sighting to callback"};
    // Of 100 runs with two raced and one lost, this reads "97 (2 raced) (1 LOST)", while the
    // end-to-end row below counts 99.
    r.n = std::to_string(overhead.size()) + (raced ? " (" + std::to_string(raced) + " raced)" : "") +
          (lost ? " (" + std::to_string(lost) + " LOST)" : "");
    const double p99 = bench::Quantile(overhead, 0.99);
    r.median = Duration(bench::Quantile(overhead, 0.5));
    r.p99 = Duration(p99);
    r.max = Duration(bench::Quantile(overhead, 1.0));
    r.limit = "cycle " + Duration(cycleNs);
    // A p99 of 100 us against a cycle of 50 ms gives 0.002 of a cycle.
    r.ratio = Number(p99 / cycleNs, "%.2g") + " of a cycle";
    if (kNative) r.goal = "p99 < 100 us: " + bench::Verdict(p99 < 100e3, p99 / 100e3);
    bench::Print(r);

    Row e{kTarget, std::string("end to end, ") + kind.name + ": presented to callback"};
    e.n = std::to_string(endToEnd.size());
    const double m = bench::Quantile(endToEnd, 0.5), q = bench::Quantile(endToEnd, 0.99);
    e.median = Duration(m);
    e.p99 = Duration(q);
    e.max = Duration(bench::Quantile(endToEnd, 1.0));
    // Presented at a uniform phase, a card waits for the next call that
    // sees it: uniform over one cycle.
    e.limit = "uniform wait: median " + Duration(cycleNs / 2) + ", p99 " + Duration(cycleNs * 0.99);
    // Values near 1 mean that the wait for the next cycle explains the whole latency. With a cycle
    // of 50 ms the expected median is 25 ms and the expected p99 49.5 ms; a measured median of 26
    // ms gives 1.04.
    e.ratio = Number(m / (cycleNs / 2), "%.3g") + " / " + Number(q / (cycleNs * 0.99), "%.3g");
    bench::Print(e);
}

void RunEvents() {
    bench::PrintSection(kTarget, "Event latency (both workers running, one card at a time)");
    if (InitReader() != 0) {
        std::fprintf(stderr, "InitReader failed\n");
        return;
    }
    sim_trace_enable(0);
    kx_sim_set_log_capacity(1000);
    StartBothWorkers();
    const int runs = g_options.quick ? 2 : 100;
    // The lambdas in the table below hold references to these two paths, so both strings must live
    // until the last kind is measured.
    const std::string photo = PortraitFile(102, 126);
    const std::string bigPhoto = PortraitFile(1024, 1260);
    // The fixed seed gives the same sequence of random draws in every run of the program.
    std::mt19937 random(20261222);
    const Kind kinds[] = {
        {"CPU card slot 0", SIM_KIND_CPU0, &g_cardEvents[CARD_EVENT_CPU], [](int i) { PresentCpu(0, i); },
         [] { sim_cpu_remove(0); }, false},
        {"CPU card slot 5", SIM_KIND_CPU5, &g_cardEvents[CARD_EVENT_CPU], [](int i) { PresentCpu(5, i); },
         [] { sim_cpu_remove(5); }, false},
        {"memory card", SIM_KIND_MEMORY, &g_cardEvents[CARD_EVENT_MEMORY], PresentMemory, sim_memory_remove, false},
        {"M1 card", SIM_KIND_M1, &g_cardEvents[CARD_EVENT_M1], PresentM1, sim_m1_remove, false},
        {"magnetic swipe", SIM_KIND_MAG, &g_cardEvents[CARD_EVENT_MAG], [](int) { SwipeCard(); }, [] {}, false},
        {"ID card, no photo", SIM_KIND_ID, &g_idEvents, [](int i) { PresentIdCard(i, std::string()); },
         sim_id_remove, true},
        {"ID card, 102x126 photo", SIM_KIND_ID, &g_idEvents, [&photo](int i) { PresentIdCard(i, photo); },
         sim_id_remove, true},
        {"ID card, 1024x1260 photo", SIM_KIND_ID, &g_idEvents, [&bigPhoto](int i) { PresentIdCard(i, bigPhoto); },
         sim_id_remove, true},
    };
    for (const Kind &kind : kinds) {
        MeasureKind(kind, runs, random);
        SleepNs(2 * kPauseNs);  // the removed card is seen gone
    }
    // Workers are stopped before the reader closes, and the simulator is reset last, so that the
    // next group does not find this one's cards.
    StopBothWorkers();
    DeinitReader();
    sim_reset();
}

// ---- Stop latency ----

enum class StopOp { ReaderStop, StopIdCardDiscern, DeinitReader };

// Each run starts both workers, lets them reach a random point of the cycle and times one stop
// call. Only the operation under test is inside the timed span; opening, starting and the
// remaining clean-up lie outside it.
void MeasureStop(StopOp op, bool busy, int runs, std::mt19937 &random, const std::string &photo, double floorNs) {
    // Indexed by the value of StopOp, so the names must keep the order of the enumerators.
    static const char *const kNames[] = {"ReaderStop", "StopIdCardDiscern", "DeinitReader"};
    std::vector<double> samples;
    // Says whether the reader is open. The two single stops leave it open for the next run, while
    // DeinitReader closes it, so that only in its case every run has to open it again.
    bool open = false;
    for (int i = 0; i < runs; ++i) {
        if (!open && InitReader() != 0) break;
        open = true;
        if (busy) PresentEverything(i, photo);
        if (!StartBothWorkers()) break;
        // Anywhere in the cycle: inside the SDK calls or inside the pause.
        SleepNs(std::uniform_real_distribution<double>(0, 1.2 * kPauseNs)(random));
        const auto start = Clock::now();
        int result;
        switch (op) {
        case StopOp::ReaderStop: result = ReaderStop(); break;
        case StopOp::StopIdCardDiscern: result = StopIdCardDiscern(); break;
        default: result = DeinitReader(); break;
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // A stop that reports failure is left out, and the row's count is then lower than the
        // number of runs.
        if (result == 0) samples.push_back(ns);
        if (op == StopOp::DeinitReader) {
            open = false;
        } else {
            // The timed call ended just one worker. The other must end too, so that the next run
            // starts both from the same state.
            StopBothWorkers();
        }
    }
    // Closes the reader after the single stops, and also when the loop was left early because the
    // workers did not start.
    if (open) DeinitReader();

    Row r{kTarget, std::string(kNames[static_cast<int>(op)]) + " with both workers running, " +
                       (busy ? "every kind of card present" : "no card")};
    SaveSamples(std::string("stop: ") + kNames[static_cast<int>(op)] + (busy ? ", every card" : ", no card"), samples);
    r.n = std::to_string(samples.size());
    const double p99 = bench::Quantile(samples, 0.99), mean = bench::Mean(samples);
    r.median = Duration(bench::Quantile(samples, 0.5));
    r.p99 = Duration(p99);
    r.max = Duration(bench::Quantile(samples, 1.0));
    // These are the costs of a stop that has to sit out the 50 ms pause: a request at a uniform
    // phase would wait 25 ms on average and 50 ms at worst.
    r.limit = "pause: mean 25 ms, worst 50 ms; floor " + Duration(floorNs);
    // A mean of 250 us is shown as 0.01 of 25 ms. The floor is the median time to wake and join
    // bare threads, so a value near 1x leaves nothing for the module itself to save.
    r.ratio = "mean " + Duration(mean) + ": " + Number(mean / 25e6, "%.2g") + " of 25 ms; p99 " +
              Number(p99 / 50e6, "%.2g") + " of 50 ms; median " +
              Number(bench::Quantile(samples, 0.5) / floorNs, "%.2g") + "x the floor";
    r.goal = "p99 < 2 ms: " + bench::Verdict(p99 < 2e6, p99 / 2e6);
    bench::Print(r);
}

// The floor of a stop on this system: wake threads that wait on a condition
// variable and join them, with nothing else to do.
std::vector<double> WakeAndJoinNs(int threads, int runs) {
    std::vector<double> samples;
    for (int r = 0; r < runs; ++r) {
        std::mutex mutex;
        std::condition_variable cv;
        bool stop = false;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                // The predicate covers a thread that arrives late: it finds stop already true and
                // returns without waiting for a notification that has passed.
                cv.wait(lock, [&] { return stop; });
            });
        }
        // Gives the new threads time to reach their wait, so that the sample times a wake-up
        // rather than a thread's start.
        SleepNs(2e6);
        const auto start = Clock::now();
        {
            // Setting the flag under the mutex prevents a lost wake-up: no thread can find it
            // false and then begin its wait after the notification.
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        cv.notify_all();
        for (auto &t : pool) t.join();
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    return samples;
}

void PrintStopFloor(int threads, const std::vector<double> &samples) {
    Row r{kTarget, "floor: wake " + std::string(threads == 1 ? "a thread" : "two threads") +
                       " waiting on a condition variable and join " + (threads == 1 ? "it" : "them")};
    r.n = std::to_string(samples.size());
    r.median = Duration(bench::Quantile(samples, 0.5));
    r.p99 = Duration(bench::Quantile(samples, 0.99));
    r.max = Duration(bench::Quantile(samples, 1.0));
    bench::Print(r);
}

void RunStops() {
    bench::PrintSection(kTarget, "Stop latency (stop requested at a uniform phase of the cycle)");
    // The floors are measured before the reader is opened, so no worker competes with these
    // threads.
    const std::vector<double> oneThread = WakeAndJoinNs(1, g_options.quick ? 3 : 100);
    const std::vector<double> twoThreads = WakeAndJoinNs(2, g_options.quick ? 3 : 100);
    PrintStopFloor(1, oneThread);
    PrintStopFloor(2, twoThreads);
    SaveSamples("stop floor: wake and join a thread", oneThread);
    SaveSamples("stop floor: wake and join two threads", twoThreads);
    sim_reset();
    sim_trace_enable(0);
    kx_sim_set_log_capacity(1000);
    const std::string photo = PortraitFile(102, 126);
    const int runs = g_options.quick ? 2 : 150;
    std::mt19937 random(7);
    for (bool busy : {false, true}) {
        for (StopOp op : {StopOp::ReaderStop, StopOp::StopIdCardDiscern, StopOp::DeinitReader}) {
            // DeinitReader is called while both workers run, so it is held against the floor for
            // two threads; a single stop is held against that for one.
            MeasureStop(op, busy, runs, random, photo,
                        bench::Quantile(op == StopOp::DeinitReader ? twoThreads : oneThread, 0.5));
        }
        sim_reset();
        // The trace is switched off again after each reset, so that recording does not weigh on
        // the next round.
        sim_trace_enable(0);
    }
}

// ---- Idle cost ----

// With --idle-marks, "# begin LABEL" and "# end LABEL" around a window, so
// that a script can count the CPU time of the threads and of the wineserver
// on Linux's own, finer clock.
void Mark(const char *edge, const std::string &label) {
    if (!g_options.idleMarks) return;
    std::printf("# %s %s\n", edge, label.c_str());
    // Output to a pipe is buffered, so without the flush a script would see the mark long after
    // the window began.
    std::fflush(stdout);
}

std::vector<double> CpuPerMinuteNs(int windows, double windowNs, const std::string &label) {
    Mark("begin", label);
    std::vector<double> perMinute;
    for (int w = 0; w < windows; ++w) {
        // CPU time is read just before the wall clock starts and again after it stops, so the CPU
        // span encloses the wall span and no work in the window is missed.
        const long long cpu = benchplat::ProcessCpuNs();
        const auto start = Clock::now();
        SleepNs(windowNs);
        const double wall = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // CPU time divided by wall time is the share of a core, and 60e9 scales it to a minute. 2
        // ms of CPU time in a window of 4 s become 30 ms per minute, or 0.05 %.
        perMinute.push_back(static_cast<double>(benchplat::ProcessCpuNs() - cpu) / wall * 60e9);
    }
    Mark("end", label);
    return perMinute;
}

// The quantiles are taken over windows, each already scaled to a minute. Only a row with a goal is
// compared with the limit, where 60 ms of CPU time in a minute of 60 s is the 0.1 % named in the
// text.
void PrintIdle(const std::string &what, const std::vector<double> &perMinute, double windowNs, bool goal) {
    Row r{kTarget, what};
    r.n = std::to_string(perMinute.size()) + " x " + Duration(windowNs) + ", scaled to 1 min";
    const double median = bench::Quantile(perMinute, 0.5), p99 = bench::Quantile(perMinute, 0.99);
    r.median = Duration(median) + " (" + Number(median / 60e9 * 100, "%.3f") + " %)";
    r.p99 = Duration(p99) + " (" + Number(p99 / 60e9 * 100, "%.3f") + " %)";
    r.max = Duration(bench::Quantile(perMinute, 1.0));
    if (goal) {
        r.limit = "0.1 % of a core = 60 ms/min";
        r.ratio = Number(p99 / 60e6, "%.2g");
        if (kNative) r.goal = "< 0.1 %: " + bench::Verdict(p99 < 60e6, p99 / 60e6);
    }
    bench::Print(r);
}

// The floor of the idle cost: two threads that do nothing but wake every
// 50 ms, in a plain sleep, in a condition variable's timed wait (the
// workers' pause, which a stop can cut short) or, on Windows, in a wait on
// an event of the system's own with a timeout.
enum class Waker { Sleep, ConditionVariable, SystemEvent };

// The threads run from construction to destruction, so a measurement only has to keep the object
// in scope for as long as it lasts.
class BareWakers {
public:
    // Both events exist before the first thread starts and the vector never grows, so the
    // references handed to the threads stay valid.
    explicit BareWakers(Waker waker) : m_events(2) {
        for (int i = 0; i < 2; ++i) m_threads.emplace_back([this, waker, i] { Run(waker, m_events[i]); });
    }
    ~BareWakers() {
        {
            // The flag is set before the events are stopped, so that a thread in the plain loop
            // finds it at its next check. Nothing cuts short a sleep or a condition variable's
            // wait here, so the joins below can take up to about 50 ms.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        for (auto &event : m_events) event.Stop();
        for (auto &t : m_threads) t.join();
    }

private:
    void Run(Waker waker, benchplat::EventWait &event) {
        // If the event wait reports true, it has done the whole job and the thread ends. Otherwise
        // the thread falls through to the loop, where any waker but the condition variable sleeps.
        if (waker == Waker::SystemEvent && event.Run(50)) return;
        std::mutex mine;  // one per thread, as each worker has its own stop flag
        std::condition_variable cv;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop) return;
            }
            if (waker == Waker::ConditionVariable) {
                std::unique_lock<std::mutex> lock(mine);
                // There is no predicate and nobody notifies this variable, so the wait ends by its
                // timeout; a spurious wake-up merely makes one round shorter.
                cv.wait_for(lock, std::chrono::milliseconds(50));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    std::mutex m_mutex;
    bool m_stop = false;
    std::vector<benchplat::EventWait> m_events;
    std::vector<std::thread> m_threads;
};

void RunIdle() {
    bench::PrintSection(kTarget, "Idle cost (process CPU time per minute of wall time)");
    sim_reset();
    sim_trace_enable(0);
    if (InitReader() != 0) return;
    // Wine counts process CPU time in 10 ms ticks: fewer, longer windows.
    const int windows = g_options.quick ? 1 : kNative ? 6 : 3;
    // One tick of 10 ms in a window of 10 s already scales to 60 ms per minute, the whole 0.1 %
    // limit; in a window of 4 s it would be 150 ms per minute.
    const double windowNs = g_options.quick ? 0.2e9 : kNative ? 4e9 : 10e9;
    const char *const harness = "opened, no worker (the harness itself)";
    // Measured with the reader open but before any worker starts, this shows how much the process
    // spends by itself.
    PrintIdle(harness, CpuPerMinuteNs(1, windowNs, harness), windowNs, false);
    StartBothWorkers();
    // Keeps the cost of starting the workers out of the first window.
    SleepNs(0.3e9);
    const char *const both = "both workers running, no card";
    const std::vector<double> workers = CpuPerMinuteNs(windows, windowNs, both);
    PrintIdle(both, workers, windowNs, true);
    // The clock counts the CPU time of the whole process, so the workers must be gone before the
    // floors are measured, or their cost would be part of them.
    StopBothWorkers();
    DeinitReader();
    for (const Waker waker : {Waker::Sleep, Waker::ConditionVariable, Waker::SystemEvent}) {
        if (waker == Waker::SystemEvent && kNative) continue;  // Windows only
        static const char *const kHow[] = {"sleep", "condition variable's timed wait",
                                           "Win32 event's timed wait"};
        static const char *const kShort[] = {"sleep", "condition variable", "Win32 event"};
        const int w = static_cast<int>(waker);
        const std::string label = std::string("floor: two bare threads waking every 50 ms from a ") + kHow[w];
        std::vector<double> floor;
        {
            BareWakers wakers(waker);
            SleepNs(0.2e9);
            // The block ends right after the windows, so each kind of waker is joined before the
            // next one starts and no two kinds are ever counted together.
            floor = CpuPerMinuteNs(g_options.quick ? 1 : kNative ? 3 : 2, windowNs, label);
        }
        PrintIdle(label, floor, windowNs, false);
        Row ratio{kTarget, std::string("both workers against that floor (") + kShort[w] + ")"};
        const double floorMedian = bench::Quantile(floor, 0.5);
        // A coarse CPU clock can report no time at all for the bare threads. The test avoids a
        // division by zero and says so in the row instead.
        ratio.ratio = floorMedian > 0
                          ? Number(bench::Quantile(workers, 0.5) / floorMedian, "%.2f") + "x the floor (medians)"
                          : std::string("floor below the clock's resolution");
        bench::Print(ratio);
    }
}

// ---- Queries while the workers churn cards ----

enum QueryId {
    // The values index kQueryNames and the histograms. A new query must go before kQueryCount,
    // with its name at the same position, its own case in RunQuery and a decision in IsStoredText.
    kCpuId, kMemoryId, kM1Id, kMagNumber, kName, kBirthMonth, kAddress, kIdNumber, kPhoto, kCreditNumber,
    kQueryCount
};
// The size is fixed by the enum, so a forgotten name would leave a null pointer at the end, from
// which RunQueries would then try to build a string.
const char *const kQueryNames[kQueryCount] = {
    "ReaderGetCpuId",        "ReaderGetMemoryId",        "ReaderGetM1Id",
    "ReaderGetMagCardNumber", "GetIdCardData(NAME)",      "GetIdCardData(BIRTH_MONTH)",
    "GetIdCardData(ADDRESS)", "GetIdCardData(ID_NUMBER)", "GetIdCardPhoto",
    "ReaderGetCpuCreditCardNumber"};
// The stored-text queries: copies of what a worker stored.
bool IsStoredText(int q) { return q != kPhoto && q != kCreditNumber; }

// One query; a photo copy comes back in photo for the caller to delete.
void RunQuery(int q, char *buffer, ReaderBitmapHandle &photo) {
    // Only the photo case assigns photo, so the caller must set it to null first in order to see
    // whether there is something to delete.
    switch (q) {
    case kCpuId: ReaderGetCpuId(buffer); break;
    case kMemoryId: ReaderGetMemoryId(buffer); break;
    case kM1Id: ReaderGetM1Id(buffer); break;
    case kMagNumber: ReaderGetMagCardNumber(buffer); break;
    case kName: GetIdCardData(IDCARD_NAME, buffer); break;
    case kBirthMonth: GetIdCardData(IDCARD_BIRTH_MONTH, buffer); break;
    case kAddress: GetIdCardData(IDCARD_ADDRESS, buffer); break;
    case kIdNumber: GetIdCardData(IDCARD_ID_NUMBER, buffer); break;
    case kPhoto: photo = GetIdCardPhoto(); break;
    default: ReaderGetCpuCreditCardNumber(buffer); break;
    }
}

using QueryHistograms = std::vector<Histogram>;  // one per query

// Each thread times its calls into histograms of its own, so no lock or shared counter disturbs
// the figures. The threads are joined before anything is merged, which makes reading their results
// free of races.
QueryHistograms MeasureQueries(int threads, double durationNs) {
    // Sized in full before the first thread starts, because every thread keeps a reference to its
    // own element.
    std::vector<QueryHistograms> perThread(threads, QueryHistograms(kQueryCount));
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            QueryHistograms &mine = perThread[t];
            char buffer[256];
            while (!go.load()) std::this_thread::yield();
            // The round number starts at the thread's index, so thread 0 begins with kCpuId and
            // thread 3 with kMagNumber. The stop flag is checked once a round, so a thread always
            // completes all ten queries and has equally many samples of each.
            for (int round = t; !stop.load(); ++round) {
                for (int i = 0; i < kQueryCount; ++i) {
                    const int q = (i + round) % kQueryCount;  // threads do not move in lockstep
                    ReaderBitmapHandle photo = nullptr;
                    const auto start = Clock::now();
                    RunQuery(q, buffer, photo);
                    const auto end = Clock::now();
                    mine[q].Add(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
                    // The photo is deleted after the end time is taken, so its release is not part
                    // of the query's figure.
                    if (photo != nullptr) benchplat::DeletePhoto(photo);
                }
            }
        });
    }
    // The threads spin until now, so that none of them measures while others are still being
    // created.
    go.store(true);
    SleepNs(durationNs);
    stop.store(true);
    for (auto &thread : pool) thread.join();
    QueryHistograms merged(kQueryCount);
    for (const auto &h : perThread) {
        for (int q = 0; q < kQueryCount; ++q) merged[q].Merge(h[q]);
    }
    return merged;
}

Row QueryRow(const std::string &what, const Histogram &h, bool goal) {
    Row r{kTarget, what};
    r.n = std::to_string(h.Count());
    r.median = Duration(h.Quantile(0.5));
    r.p99 = Duration(h.Quantile(0.99));
    r.max = Duration(static_cast<double>(h.Max()));
    // The goal appears only on the native target. A p99 of 2.5 us against 5 us passes a ratio of
    // 0.5 to the verdict.
    if (goal && kNative) r.goal = "p99 < 5 us: " + bench::Verdict(h.Quantile(0.99) < 5e3, h.Quantile(0.99) / 5e3);
    return r;
}

double TimerOverheadNs() {
    Histogram h;
    for (int i = 0; i < 100000; ++i) {
        const auto a = Clock::now();
        const auto b = Clock::now();
        h.Add(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count());
    }
    // The median keeps a rare interruption between the two reads from inflating the figure. It is
    // printed for comparison and not subtracted from the other rows.
    return h.Quantile(0.5);
}

void RunQueries() {
    bench::PrintSection(kTarget, "Queries while both workers churn cards (each call timed alone)");
    sim_reset();
    sim_trace_enable(0);
    kx_sim_set_log_capacity(1000);
    if (InitReader() != 0) return;
    const std::string photo = PortraitFile(102, 126);
    StartBothWorkers();
    {
        // The churn lives only inside this block, so it ends before the workers are stopped and
        // the reader is closed.
        Churn churn(photo);
        // Three pauses give the workers time for some cycles, so that the queries find stored card
        // data.
        SleepNs(3 * kPauseNs);
        const double durationNs = g_options.quick ? 0.05e9 : 1.5e9;

        Row timer{kTarget, "timer: two back-to-back steady_clock reads (in every figure below)"};
        timer.median = Duration(TimerOverheadNs());
        bench::Print(timer);

        // One host thread, every query.
        const QueryHistograms one = MeasureQueries(1, durationNs);
        for (int q = 0; q < kQueryCount; ++q) {
            // The credit card number query has no goal, because its time depends on the SDK call
            // that it waits for.
            Row r = QueryRow(std::string(kQueryNames[q]) + ", 1 host thread", one[q], q != kCreditNumber);
            if (q == kCreditNumber) r.limit = "takes the device lock: waits for the SDK call in progress";
            if (q == kPhoto) r.limit = "copies the photo: see the photo rows";
            bench::Print(r);
        }

        // Scaling with the number of host threads.
        for (int threads : {2, 8, 32}) {
            // A quick run stops after two threads.
            if (g_options.quick && threads > 2) break;
            const QueryHistograms h = MeasureQueries(threads, durationNs);
            Histogram text;
            for (int q = 0; q < kQueryCount; ++q) {
                // Pooling joins the eight queries that merely copy stored text, so that the photo
                // copy and the query that takes the device lock do not blur their tail.
                if (IsStoredText(q)) text.Merge(h[q]);
            }
            const std::string suffix = ", " + std::to_string(threads) + " host threads";
            bench::Print(QueryRow("stored-text queries (8 kinds pooled)" + suffix, text, false));
            bench::Print(QueryRow("GetIdCardPhoto" + suffix, h[kPhoto], false));
            bench::Print(QueryRow("ReaderGetCpuCreditCardNumber" + suffix, h[kCreditNumber], false));
        }

        // Every SDK call made slow: the device lock is held for milliseconds
        // at a time, and only the query that needs it waits.
        const int delayUs = 1000;
        sim_set_call_delay_us(delayUs);
        // Lets the calls that began before the change run out, so that the samples below meet only
        // slowed ones.
        SleepNs(3 * kPauseNs);
        for (int threads : {1, 8}) {
            if (g_options.quick && threads > 1) break;
            const QueryHistograms h = MeasureQueries(threads, durationNs);
            Histogram text;
            for (int q = 0; q < kQueryCount; ++q) {
                if (IsStoredText(q)) text.Merge(h[q]);
            }
            const std::string suffix = ", " + std::to_string(threads) + " host thread" + (threads > 1 ? "s" : "") +
                                       ", every SDK call 1 ms";
            Row t = QueryRow("stored-text queries (8 kinds pooled)" + suffix, text, true);
            t.limit = "SDK call 1 ms";
            // A longest query of 8 us is 0.008 of a call of 1 ms. A value far below 1 shows that
            // no stored-text query had to wait for an SDK call.
            t.ratio = "max " + Number(static_cast<double>(text.Max()) / (delayUs * 1e3), "%.2g") + " of a call";
            bench::Print(t);
            Row p = QueryRow("GetIdCardPhoto" + suffix, h[kPhoto], false);
            p.limit = "SDK call 1 ms";
            bench::Print(p);
            Row c = QueryRow("ReaderGetCpuCreditCardNumber" + suffix, h[kCreditNumber], false);
            c.limit = "SDK call 1 ms";
            // The median is used here because waiting is the normal case for this query: 1.5 ms
            // would read as 1.5 of a call.
            c.ratio = "median " + Number(h[kCreditNumber].Quantile(0.5) / (delayUs * 1e3), "%.2g") + " of a call";
            bench::Print(c);
        }
        // Full speed is restored before the churn ends and the workers stop, so that neither has
        // to wait for slowed calls.
        sim_set_call_delay_us(0);
    }
    StopBothWorkers();
    DeinitReader();
    sim_reset();
}

// ---- Photo copies ----

void RunPhotoCopies() {
    bench::PrintSection(kTarget, "GetIdCardPhoto: one copy, no worker running, against memcpy of its bytes");
    sim_reset();
    sim_trace_enable(0);
    if (InitReader() != 0) return;
    std::vector<std::pair<int, int>> sizes = {{102, 126}, {256, 316}, {512, 630}, {1024, 1260}, {2048, 2520}};
    // Keeps only the first and smallest size.
    if (g_options.quick) sizes.resize(1);
    for (const auto &size : sizes) {
        const std::string photo = PortraitFile(size.first, size.second);
        PresentIdCard(1, photo);
        // No worker runs here, so this call on the benchmark's own thread is what loads the photo
        // that GetIdCardPhoto then copies.
        if (ReadIdCard() != 0) {
            std::fprintf(stderr, "ReadIdCard failed\n");
            continue;
        }
        ReaderBitmapHandle probe = GetIdCardPhoto();
        const long long bytes = benchplat::PhotoBytes(probe);
        benchplat::DeletePhoto(probe);
        // A size of zero or less is skipped, because the lines below divide by it and use it as a
        // modulus.
        if (bytes <= 0) continue;
        // Aims at about 400 MB copied per size, within 30 to 2000 repetitions: 4,000,000 bytes
        // give 100, 40,000 bytes would give 10,000 and are cut to 2000, and 20,000,000 bytes would
        // give 20 and are raised to 30.
        const int reps = g_options.quick ? 5 : static_cast<int>(std::clamp(4e8 / bytes, 30.0, 2000.0));
        // Both buffers are filled on creation, so their memory pages are already in place and
        // memcpy does not pay for page faults.
        std::vector<unsigned char> from(bytes, 0x5A), to(bytes);
        std::vector<double> copy, floor;
        for (int i = 0; i < reps; ++i) {
            auto start = Clock::now();
            ReaderBitmapHandle h = GetIdCardPhoto();
            copy.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            // Deleted outside the timed span, and before the memcpy, so that only one photo copy
            // exists at a time.
            benchplat::DeletePhoto(h);
            // Changes one source byte per repetition, so that the compiler cannot treat the copies
            // as identical and drop some of them.
            from[i % bytes] ^= 1;
            start = Clock::now();
            std::memcpy(to.data(), from.data(), from.size());
            floor.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
        // Reading the target makes the copy's result count. The condition never holds, since the
        // first byte can only be 0x5A or 0x5B, so nothing is printed.
        if (to[0] == 0x42) std::printf(" ");  // keeps the copy
        Row r{kTarget, "GetIdCardPhoto " + std::to_string(size.first) + "x" + std::to_string(size.second) + ", " +
                           std::to_string(bytes / 1024) + " KiB of pixels"};
        r.n = std::to_string(copy.size());
        const double median = bench::Quantile(copy, 0.5), floorMedian = bench::Quantile(floor, 0.5);
        r.median = Duration(median);
        r.p99 = Duration(bench::Quantile(copy, 0.99));
        r.max = Duration(bench::Quantile(copy, 1.0));
        r.limit = "memcpy " + Duration(floorMedian);
        r.ratio = Number(median / floorMedian, "%.3g") + "x memcpy";
        bench::Print(r);
    }
    DeinitReader();
    sim_reset();
}

// ---- The identity read, one shot, in parts ----

// Start of the first traced call of a kind, or -1.
long long TracedStart(int call) {
    // Entries are searched in index order, so the trace must hold only the read in question for
    // the first match to belong to it.
    for (int i = 0, n = sim_trace_count(); i < n; ++i) {
        SimTraceEntry e;
        if (sim_trace_get(i, &e) == 0 && e.call == call) return e.time_ns;
    }
    return -1;
}

// Times whole reads and splits them into parts: the SDK's share comes from the trace of the same
// read, the share of kx from a separate loop over the same portrait, and the module's share is
// what remains.
void MeasureIdentityRead(const std::string &what, const std::string &photo, double gapNs, int reads) {
    PresentIdCard(1, photo);
    std::vector<double> total, sdkWrite, kxLoad;
    for (int i = 0; i < reads; ++i) {
        if (gapNs > 0) SleepNs(gapNs);
        // Cleared before each read, outside the timed span, so that TracedStart cannot find a call
        // of an earlier one.
        sim_trace_clear();
        const auto start = Clock::now();
        const int result = ReadIdCard();
        total.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        // writeIDData writes zp.bmp: it lasts until the first field read.
        const long long data = TracedStart(SIM_writeIDData), field = TracedStart(SIM_GetPeopleName);
        // A call missing from the trace gives -1, which fails one of these tests, so such a read
        // adds no SDK sample.
        if (result == 0 && data > 0 && field > data) sdkWrite.push_back(static_cast<double>(field - data));
    }
    if (!photo.empty()) {
        // kx's part of LoadPhoto: load the file, make the bitmap, free the image.
        for (int i = 0; i < reads; ++i) {
            const auto start = Clock::now();
            void *image = kxLoadImage(photo.c_str(), 0);
            ReaderBitmapHandle bitmap = kxCreateDDB(image, 0);
            // The image is released as soon as the bitmap is made, and this is timed as part of
            // the load; deleting the bitmap is not.
            kxReleaseImage(image);
            kxLoad.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            benchplat::DeletePhoto(bitmap);
        }
    }
    Row r{kTarget, "ReadIdCard, " + what};
    r.n = std::to_string(total.size());
    const double median = bench::Quantile(total, 0.5);
    r.median = Duration(median);
    r.p99 = Duration(bench::Quantile(total, 0.99));
    r.max = Duration(bench::Quantile(total, 1.0));
    // Without a photo kxLoad is empty, and neither of these two figures is shown.
    const double write = bench::Quantile(sdkWrite, 0.5), load = bench::Quantile(kxLoad, 0.5);
    if (!photo.empty()) {
        r.limit = "SDK writes zp.bmp " + Duration(write) + ", kx loads it and makes the bitmap " + Duration(load) +
                  " (medians)";
        // With a median read of 3 ms, 1.2 ms of writing and 0.9 ms of loading, the module's share
        // is 0.9 ms. The medians come from different samples and can add up to more than the
        // whole, hence the lower bound of zero.
        r.ratio = "the module's own share ~" + Duration(std::max(0.0, median - write - load));
    }
    bench::Print(r);
}

void RunIdentityReads() {
    bench::PrintSection(kTarget, "ReadIdCard, one shot, no worker: where an identity read's time goes");
    // The trace is not switched off after this reset, unlike in the other groups, because the
    // split of the read depends on its entries.
    sim_reset();
    if (InitReader() != 0) return;
    const int reads = g_options.quick ? 3 : 200;
    MeasureIdentityRead("no photo, back to back", std::string(), 0, reads);
    // The gap applies before each read and lies outside its timing; 40 reads take at least 2 s.
    MeasureIdentityRead("no photo, one every 50 ms (cold caches, as the worker's cycle)", std::string(), kPauseNs,
                        g_options.quick ? 2 : 40);
    MeasureIdentityRead("102x126 photo, back to back", PortraitFile(102, 126), 0, reads);
    // The large portrait gets only 30 reads and is left out of a quick run.
    if (!g_options.quick) MeasureIdentityRead("1024x1260 photo, back to back", PortraitFile(1024, 1260), 0, 30);
    DeinitReader();
    sim_reset();
}

}  // namespace

int main(int argc, char **argv) {
    // The options must be set before any group runs, since the helpers read them from the global.
    g_options = bench::ParseOptions(argc, argv);
    if (g_options.header) bench::PrintHeader();
    // Each group opens and closes the reader by itself, so --only can run one without the others.
    if (g_options.Runs("events")) RunEvents();
    if (g_options.Runs("stop")) RunStops();
    if (g_options.Runs("idle")) RunIdle();
    if (g_options.Runs("queries")) RunQueries();
    if (g_options.Runs("photo")) RunPhotoCopies();
    if (g_options.Runs("idread")) RunIdentityReads();
    return 0;
}
