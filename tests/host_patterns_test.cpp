// Hosts as they are in the field, not only as a C host that returns from its
// callbacks at once: runtimes that run a callback on their own thread and
// block the worker meanwhile, callbacks of both workers stopping each other,
// several threads stopping one worker, a count changed from a callback while
// the host changes it too, and a host that unloads the module while its
// workers run. Each case that used to hang runs under a watchdog.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "module_copy.h"
#include "reader_fixture.h"
#include "test_platform.h"

using namespace testing_support;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const unsigned char kM1[4] = {0xDE, 0xAD, 0xBE, 0xEF};
const char kM1Text[] = "DE AD BE EF";
const char *const kCard[9] = {"ZHANG SAN", "1",        "01",     "19870105", "No. 5 Road 12", "110101198701050011",
                              "Police",    "20150105", "20350105"};

int READER_CALL IgnoreCard(int, int, void *) { return 0; }

bool PollWorkerEnded() { return sim_call_count(SIM_MagClose) > 0; }
bool DiscernWorkerEnded() { return sim_call_count(SIM_writeIDOff) > 0; }

// The host's own thread with an event loop, as Node.js with an FFI, a .NET
// Control.Invoke or a Delphi TThread.Synchronize give it: a callback from a
// worker is queued to it, and the worker waits until the loop has run it.
class HostLoop {
public:
    // On a worker: runs job on the loop's thread and waits for it.
    void RunOnLoop(std::function<void()> job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned long long ticket = ++m_queued;
        m_jobs.push_back(std::move(job));
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_done >= ticket; });
    }
    // On the loop's thread: runs what is queued, for a while.
    void Pump(milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (std::chrono::steady_clock::now() < end) {
            if (m_jobs.empty()) {
                m_changed.wait_until(lock, end);
                continue;
            }
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            ++m_done;
            m_changed.notify_all();
        }
    }
    // A worker is waiting for the loop.
    bool Waiting() { return Pending() > 0; }
    // How many workers wait for the loop.
    size_t Pending() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobs.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_jobs;
    unsigned long long m_queued = 0, m_done = 0;
};

// What the host's callbacks do, run on the loop's thread.
struct MarshalledHost {
    HostLoop loop;
    std::function<void()> onCard, onIdCard;  // set before the worker starts
    std::atomic<int> cardCallbacks{0}, idCallbacks{0};
};

int READER_CALL MarshalCard(int, int, void *user) {
    auto *host = static_cast<MarshalledHost *>(user);
    host->loop.RunOnLoop([host] {
        ++host->cardCallbacks;
        if (host->onCard) host->onCard();
    });
    return 0;
}

int READER_CALL MarshalIdCard(int, void *user) {
    auto *host = static_cast<MarshalledHost *>(user);
    host->loop.RunOnLoop([host] {
        ++host->idCallbacks;
        if (host->onIdCard) host->onIdCard();
    });
    return 0;
}

class HostPatternsTest : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        ASSERT_EQ(InitReader(), 0);
        sim_trace_clear();
    }
    // Outlives the test body: the fixture's DeinitReader ends a worker that a
    // failed assertion left running, and its callback may still reach here.
    MarshalledHost m_host;
};

// The two host patterns that used to hang for ever, for each worker: a stop
// called inside the callback on the host's thread, and a stop called while a
// callback waits for that thread.
struct Worker {
    const char *name;
    void (*present)();
    int (*start)(MarshalledHost &);
    int(READER_CALL *stop)();
    bool (*ended)();
    std::function<void()> MarshalledHost::*onEvent;
    std::atomic<int> MarshalledHost::*callbacks;
};

const Worker kWorkers[] = {
    {"card poll", [] { sim_m1_present(kM1); },
     [](MarshalledHost &host) { return ReaderStart(MarshalCard, &host); }, ReaderStop, PollWorkerEnded,
     &MarshalledHost::onCard, &MarshalledHost::cardCallbacks},
    {"identity discern", [] { sim_id_present(kCard, nullptr); },
     [](MarshalledHost &host) { return DiscernIdCard(MarshalIdCard, &host); }, StopIdCardDiscern,
     DiscernWorkerEnded, &MarshalledHost::onIdCard, &MarshalledHost::idCallbacks},
};

TEST_F(HostPatternsTest, AStopInsideACallbackRunOnTheHostsThreadReturnsAndTheWorkerEnds) {
    for (const Worker &worker : kWorkers) {
        SCOPED_TRACE(worker.name);
        Watchdog watchdog(std::string("a stop inside the marshalled callback of the ") + worker.name, seconds(60));
        sim_reset();
        worker.present();
        std::atomic<int> stopResult{99};
        m_host.*worker.onEvent = [&] {
            if (stopResult == 99) stopResult = worker.stop();
        };
        ASSERT_EQ(worker.start(m_host), 0);
        // The loop runs the callback, and the stop inside it.
        const auto end = std::chrono::steady_clock::now() + seconds(20);
        while (stopResult == 99 && std::chrono::steady_clock::now() < end) m_host.loop.Pump(milliseconds(10));
        EXPECT_EQ(stopResult, 0);
        ASSERT_TRUE(WaitFor(worker.ended)) << "the worker ends once its callback has returned";
        m_host.loop.Pump(milliseconds(200));
        EXPECT_EQ(m_host.*worker.callbacks, 1) << "no callback after the stop";
        EXPECT_EQ(worker.stop(), -1) << "joined; not running";
        m_host.*worker.onEvent = nullptr;
        m_host.*worker.callbacks = 0;
    }
    EXPECT_EQ(DeinitReader(), 0);
    EXPECT_EQ(sim_device_open(), 0);
}

TEST_F(HostPatternsTest, AStopWhileACallbackWaitsForTheHostsThreadIsBoundedAndDeinitWaitsForTheLoop) {
    for (const Worker &worker : kWorkers) {
        SCOPED_TRACE(worker.name);
        Watchdog watchdog(std::string("a stop while the callback of the ") + worker.name + " waits", seconds(60));
        if (sim_device_open() == 0) {
            ASSERT_EQ(InitReader(), 0);
        }
        sim_reset();
        worker.present();
        ASSERT_EQ(worker.start(m_host), 0);
        ASSERT_TRUE(WaitFor([&] { return m_host.loop.Waiting(); })) << "the callback waits for this thread";
        EXPECT_EQ(worker.stop(), 0) << "returns although the callback cannot return yet";
        EXPECT_EQ(DeinitReader(), -1) << "a worker is still inside its callback";
        EXPECT_EQ(sim_device_open(), 1) << "nothing was closed";
        EXPECT_EQ(sim_call_count(SIM_DelDev), 0);
        // The loop runs again: the callback that was entered before the stop
        // returns, and the worker ends by itself.
        m_host.loop.Pump(milliseconds(50));
        ASSERT_TRUE(WaitFor(worker.ended));
        EXPECT_EQ(DeinitReader(), 0) << "the count was left as it was";
        EXPECT_EQ(sim_device_open(), 0);
        EXPECT_EQ(DeinitReader(), -1);
        EXPECT_EQ(m_host.*worker.callbacks, 1);
        m_host.*worker.callbacks = 0;
    }
}

// The last DeinitReader that meets both workers inside callbacks waits one
// bound for the two, not one bound each: -1 after 200 ms, not 400. The wait
// is at least the bound by construction; it can only overrun it when this
// machine is slow, so it is tried a few times.
TEST_F(HostPatternsTest, TheLastDeinitWaitsOneBoundForBothWorkersInsideCallbacks) {
    Watchdog watchdog("the last DeinitReader with both workers inside callbacks", seconds(120));
    const auto kBound = milliseconds(200);
    milliseconds shortest = milliseconds::max();
    for (int attempt = 0; attempt < 3 && shortest >= 2 * kBound; ++attempt) {
        if (sim_device_open() == 0) {
            ASSERT_EQ(InitReader(), 0);
        }
        sim_reset();
        sim_m1_present(kM1);
        sim_id_present(kCard, nullptr);
        ASSERT_EQ(ReaderStart(MarshalCard, &m_host), 0);
        ASSERT_EQ(DiscernIdCard(MarshalIdCard, &m_host), 0);
        ASSERT_TRUE(WaitFor([&] { return m_host.loop.Pending() == 2; })) << "both callbacks wait for this thread";
        const auto started = std::chrono::steady_clock::now();
        const int deinit = DeinitReader();
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(deinit, -1) << "both workers are still inside their callbacks";
        EXPECT_GE(took.count(), (kBound - milliseconds(20)).count()) << "ms: it waited for the callbacks";
        shortest = std::min(shortest, took);
        m_host.loop.Pump(milliseconds(50));
        ASSERT_TRUE(WaitFor(PollWorkerEnded));
        ASSERT_TRUE(WaitFor(DiscernWorkerEnded));
        ASSERT_EQ(DeinitReader(), 0);
    }
    EXPECT_LT(shortest.count(), (2 * kBound).count()) << "ms: the two waits ran one after the other";
}

// Both callbacks inside at once: each waits, boundedly, for the other to
// arrive before it acts.
class Rendezvous {
public:
    void Arrive() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, seconds(5), [this] { return m_arrived >= 2; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
};

struct CrossStops {
    Rendezvous meet;
    std::function<int()> inCardCallback, inIdCallback;
    std::atomic<int> cardResult{99}, idResult{99};
};

int READER_CALL CrossCard(int, int, void *user) {
    auto *cross = static_cast<CrossStops *>(user);
    if (cross->cardResult != 99) return 0;
    cross->meet.Arrive();
    cross->cardResult = cross->inCardCallback();
    return 0;
}

int READER_CALL CrossIdCard(int, void *user) {
    auto *cross = static_cast<CrossStops *>(user);
    if (cross->idResult != 99) return 0;
    cross->meet.Arrive();
    cross->idResult = cross->inIdCallback();
    return 0;
}

TEST_F(HostPatternsTest, TheTwoWorkersStoppingEachOtherFromTheirCallbacksNeverWaitForEachOther) {
    struct Case {
        const char *name;
        std::function<int()> inCardCallback, inIdCallback;
        int cardResult, idResult;
    };
    // The identity callback stops its own worker first, then lets the card
    // callback go on: the read then meets a discern worker that has not ended.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    const Case cases[] = {
        {"the card callback stops discern, the identity callback stops polling", StopIdCardDiscern, ReaderStop, 0,
         0},
        {"the card callback reads once after discern stopped itself, which then stops polling",
         [stopped] {
             WaitFor([&] { return stopped->load(); }, seconds(5));
             return ReadIdCard();
         },
         [stopped] {
             const int own = StopIdCardDiscern();
             *stopped = true;
             std::this_thread::sleep_for(milliseconds(100));  // the read runs meanwhile
             return own == 0 ? ReaderStop() : -2;
         },
         -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, seconds(60));
        if (sim_device_open() == 0) {
            ASSERT_EQ(InitReader(), 0);
        }
        sim_reset();
        *stopped = false;
        auto cross = std::make_unique<CrossStops>();
        cross->inCardCallback = c.inCardCallback;
        cross->inIdCallback = c.inIdCallback;
        sim_m1_present(kM1);
        sim_id_present(kCard, nullptr);
        ASSERT_EQ(ReaderStart(CrossCard, cross.get()), 0);
        ASSERT_EQ(DiscernIdCard(CrossIdCard, cross.get()), 0);
        ASSERT_TRUE(WaitFor([&] { return PollWorkerEnded() && DiscernWorkerEnded(); })) << "both end by themselves";
        EXPECT_EQ(cross->cardResult, c.cardResult);
        EXPECT_EQ(cross->idResult, c.idResult);
        EXPECT_EQ(ReaderStop(), -1) << "already stopped; this joins it";
        EXPECT_EQ(StopIdCardDiscern(), -1);
        EXPECT_EQ(DeinitReader(), 0);
        EXPECT_EQ(sim_device_open(), 0);
    }
}

// The identity callback stops polling while DeinitReader stops it too.
struct StopPollingFromIdCallback {
    std::atomic<bool> entered{false};
    std::atomic<int> stopResult{99};
};

int READER_CALL StopPollingOnce(int, void *user) {
    auto *self = static_cast<StopPollingFromIdCallback *>(user);
    if (self->entered.exchange(true)) return 0;
    std::this_thread::sleep_for(milliseconds(30));  // DeinitReader is on its way
    self->stopResult = ReaderStop();
    return 0;
}

TEST_F(HostPatternsTest, AWorkerIsJoinedOnceHoweverManyThreadsStopIt) {
    // Every SDK call takes a while, so that the stops meet in the exit steps.
    sim_set_call_delay_us(3000);
    {
        Watchdog watchdog("DeinitReader while the identity callback stops polling", seconds(60));
        StopPollingFromIdCallback inCallback;
        sim_id_present(kCard, nullptr);
        ASSERT_EQ(ReaderStart(IgnoreCard, nullptr), 0);
        ASSERT_EQ(DiscernIdCard(StopPollingOnce, &inCallback), 0);
        ASSERT_TRUE(WaitFor([&] { return inCallback.entered.load(); }));
        EXPECT_EQ(DeinitReader(), 0);
        EXPECT_NE(inCallback.stopResult, 99);
        EXPECT_EQ(sim_device_open(), 0);
        EXPECT_EQ(sim_call_count(SIM_MagClose), 1) << "the exit steps ran once";
        EXPECT_EQ(sim_call_count(SIM_DelDev), 1);
    }
    {
        Watchdog watchdog("two host threads stopping polling at once", seconds(60));
        ASSERT_EQ(InitReader(), 0);
        sim_reset();
        sim_set_call_delay_us(3000);
        ASSERT_EQ(ReaderStart(IgnoreCard, nullptr), 0);
        ASSERT_TRUE(WaitFor([] { return sim_call_count(SIM_MagSwiped) > 0; }));
        std::atomic<int> results[2] = {{99}, {99}};
        std::thread first([&] { results[0] = ReaderStop(); });
        std::thread second([&] { results[1] = ReaderStop(); });
        first.join();
        second.join();
        EXPECT_EQ((results[0] == 0) + (results[1] == 0), 1) << results[0] << " " << results[1];
        EXPECT_EQ((results[0] == -1) + (results[1] == -1), 1);
        EXPECT_TRUE(PollWorkerEnded()) << "both returned after it ended";
        EXPECT_EQ(sim_call_count(SIM_MagClose), 1);
        EXPECT_EQ(ReaderStart(IgnoreCard, nullptr), 0);
        EXPECT_EQ(ReaderStop(), 0);
        EXPECT_EQ(DeinitReader(), 0);
    }
}

// Counts the pairs of InitReader and DeinitReader its callbacks made.
struct CountingCallbacks {
    std::atomic<int> pairs{0}, failures{0};
};

int READER_CALL InitAndDeinit(int, int, void *user) {
    auto *counting = static_cast<CountingCallbacks *>(user);
    if (InitReader() != 0 || DeinitReader() != 0) ++counting->failures;
    ++counting->pairs;
    return 0;
}

// InitReader and DeinitReader from a callback, with more InitReader calls
// outstanding, while the host calls them too: no count is lost (the
// sanitizer build also sees that no two threads touch it at once).
TEST_F(HostPatternsTest, InitAndDeinitFromACallbackNeverRaceTheHostsOwn) {
    Watchdog watchdog("counting from a callback and the host at once", seconds(120));
    constexpr int kSwipes = 40;
    CountingCallbacks counting;
    const unsigned char track[] = ";6222020200112233445=2512?";
    for (int i = 0; i < kSwipes; ++i) sim_mag_swipe(nullptr, 0, track, sizeof track - 1, nullptr, 0);
    ASSERT_EQ(ReaderStart(InitAndDeinit, &counting), 0);
    int hostPairs = 0;
    const auto end = std::chrono::steady_clock::now() + seconds(60);
    while (counting.pairs < kSwipes && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(InitReader(), 0);
        ASSERT_EQ(DeinitReader(), 0);
        ++hostPairs;
    }
    EXPECT_EQ(counting.pairs, kSwipes);
    EXPECT_EQ(counting.failures, 0);
    EXPECT_GT(hostPairs, 0);
    EXPECT_EQ(ReaderStop(), 0);
    EXPECT_EQ(sim_device_open(), 1);
    EXPECT_EQ(DeinitReader(), 0) << "the one InitReader of the test is all that is left";
    EXPECT_EQ(sim_device_open(), 0);
    EXPECT_EQ(sim_call_count(SIM_DelDev), 1);
    EXPECT_EQ(DeinitReader(), -1);
}

// A host that frees the module while both workers run, without DeinitReader,
// as hosts that load the module per operation do. The host program runs as
// a child: the module's context is lost with it, by the host's own doing.
// (This process keeps its own reader closed meanwhile: the simulated reader
// of the child shares the directory.)
TEST(HostUnloading, FreeingTheModuleWhileBothWorkersRunNeverCrashesAndTheModuleGoesWhenTheyEnd) {
    ModuleCopy copy("unloading_host");
    copy.AddSdk(testplat::ExeDir());
    const int code = testplat::Run({testplat::ProgramPath("unload_host"), copy.Path(testplat::ModuleFileName()),
                                    copy.Path(testplat::SdkFileName())},
                                   "unload_host.out", "unload_host.err");
    std::ifstream out("unload_host.out");
    const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("the module went once its workers ended"), std::string::npos) << text;
}

// A package upgrade renames a new file over the module while a host that
// loaded it by a relative name runs; that host then frees the module without
// DeinitReader. What holds the module for its workers is taken from the
// module as it is loaded, never from its file, so nothing is unmapped under
// them.
TEST(HostUnloading, AModuleWhoseFileWasReplacedOnDiskStillHoldsItselfForItsWorkers) {
    ModuleCopy copy("replaced_module");
    copy.AddSdk(testplat::ExeDir());
    const std::filesystem::path home = std::filesystem::current_path();
    const std::string out = (home / "replaced_host.out").string(), err = (home / "replaced_host.err").string();
    std::filesystem::current_path(testplat::ExeDir());
    const std::string relative = std::string(".") + testplat::Separator() + "replaced_module" +
                                 testplat::Separator() + testplat::ModuleFileName();
    const int code =
        testplat::Run({testplat::ProgramPath("unload_host"), relative, copy.Path(testplat::SdkFileName()), "replaced"},
                      out, err);
    std::filesystem::current_path(home);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (code == 77) GTEST_SKIP() << text;
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("the module went once its workers ended"), std::string::npos) << text;
}

}  // namespace
