// Nothing thrown inside crosses a C function into its caller: not from the
// module's exports or its workers, nor from kx, the simulated reader or (in
// spy_test) the spy. Natively every allocation inside a call is made to fail
// in turn, which is what throws in practice; kx is also handed what is no
// image file at all.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "failing_allocation.h"
#include "reader/sdk/kx_api.h"
#include "reader_fixture.h"
#include "test_platform.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const char *const kCard[9] = {"ZHANG SAN", "1", "01", "19870105", "No. 5 Road, Dongcheng District, Beijing",
                              "110101198701050011", "Public Security Bureau", "20150105", "20350105"};
const char kCredit[] = "6222020200112233";
const std::string kTrack2 = ";6222020200112233=2512101?";
const std::vector<unsigned char> kCpu = {0x3B, 0x0A, 0xFF};

void Swipe() {
    sim_mag_swipe(nullptr, 0, reinterpret_cast<const unsigned char *>(kTrack2.data()),
                  static_cast<int>(kTrack2.size()), nullptr, 0);
}

// Runs call again and again, the k-th allocation inside it failing on the
// k-th run, until a run meets no failure; check sees each result and whether
// that run met its failure. Returns the runs that did.
template <class Result>
int EachAllocationFailing(const std::function<Result()> &call, const std::function<void(Result, bool)> &check) {
    for (int skip = 0; skip < 5000; ++skip) {
        testalloc::FailAfter(skip);
        const Result result = call();
        const bool failed = testalloc::Disarm();
        check(result, failed);
        if (!failed) return skip;
    }
    ADD_FAILURE() << "a call that allocates without end";
    return -1;
}

const char kOwnAllocators[] = "each DLL allocates with its own libstdc++ here";

bool Logged(const std::string &line) { return CountOf(LogLines(), line) > 0; }

int READER_CALL CountCpuEvents(int event, int, void *user) {
    if (event == CARD_EVENT_CPU) ++*static_cast<std::atomic<int> *>(user);
    return 0;
}

// The poll worker's callback: the CPU card's event arms a failure on the
// worker's thread, the first swipe's event tells whether it happened.
struct PollSeen {
    std::atomic<int> cpu{0}, mag{0};
    std::atomic<bool> failed{false};
};
int READER_CALL FailAfterTheCpuEvent(int event, int, void *user) {
    auto *s = static_cast<PollSeen *>(user);
    if (event == CARD_EVENT_CPU && ++s->cpu == 1) testalloc::FailAfter(0);
    if (event == CARD_EVENT_MAG && ++s->mag == 1) s->failed = testalloc::Disarm();
    return 0;
}

// The discern worker's: the first card arms it, the second tells.
struct DiscernSeen {
    std::atomic<int> calls{0};
    std::atomic<bool> failed{false};
};
int READER_CALL FailAfterTheFirstCard(int, void *user) {
    auto *s = static_cast<DiscernSeen *>(user);
    if (++s->calls == 1) {
        testalloc::FailAfter(0);
    } else {
        s->failed = testalloc::Disarm();
    }
    return 0;
}

class CBoundary : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        fs::remove("zp.bmp");
    }
};

// kx loads images from regular BMP files only: a directory (whose size reads
// as beyond any memory) and a pipe (whose opening waits for a writer for
// ever) give no image, at once.
TEST_F(CBoundary, KxLoadsNoImageFromWhatIsNoRegularFile) {
    Watchdog watchdog("kxLoadImage of what is no file");
    fs::create_directories("a_directory.bmp");
    std::vector<std::string> paths = {"a_directory.bmp", "missing.bmp", ""};
    fs::remove("a_pipe.bmp");
    if (testplat::MakeFifo("a_pipe.bmp")) paths.push_back("a_pipe.bmp");
    for (const std::string &path : paths) {
        EXPECT_EQ(kxLoadImage(path.c_str(), 0), nullptr) << path;
    }
    EXPECT_EQ(kxLoadImage(nullptr, 0), nullptr);
    EXPECT_EQ(kx_sim_images_live(), 0);
}

// Whichever allocation of an export fails, it answers its failure value (or
// its answer, when the failure met nothing that mattered), logs why, and the
// module goes on working: the next call answers as before.
TEST_F(CBoundary, EveryExportAnswersWhenMemoryRunsOut) {
    if (!testalloc::ReachesLibraries()) GTEST_SKIP() << kOwnAllocators;
    sim_cpu_insert(0, kCpu.data(), static_cast<int>(kCpu.size()));
    sim_cpu_set_credit_number(0, kCredit);
    Swipe();
    sim_id_present(kCard, nullptr);

    int inits = 0;
    EachAllocationFailing<int>([] { return InitReader(); },
                               [&](int result, bool failed) {
                                   EXPECT_TRUE(result == 0 || (failed && result == -1)) << result;
                                   if (result == 0) {
                                       ++inits;
                                       EXPECT_EQ(DeinitReader(), 0);
                                   }
                               });
    EXPECT_GT(inits, 0);
    ASSERT_EQ(InitReader(), 0);
    std::atomic<int> cpuEvents{0};
    ASSERT_EQ(ReaderStart(CountCpuEvents, &cpuEvents), 0);
    ASSERT_TRUE(WaitFor([] { return sim_mag_pending() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return cpuEvents.load() == 1; }));

    char buffer[256];
    const struct {
        const char *name;
        std::function<int()> call;
        int answer;
    } exports[] = {
        {"ReaderGetCpuCreditCardNumber", [&] { return ReaderGetCpuCreditCardNumber(buffer); }, 17},
        {"ReaderGetMagCardNumber", [&] { return ReaderGetMagCardNumber(buffer); }, 17},
        {"ReadIdCard", [] { return ReadIdCard(); }, 0},
        {"GetIdCardData", [&] { return GetIdCardData(IDCARD_ADDRESS, buffer); }, 35},
    };
    for (const auto &e : exports) {
        SCOPED_TRACE(e.name);
        kx_sim_log_clear();
        const int failures = EachAllocationFailing<int>(e.call, [&](int result, bool failed) {
            EXPECT_TRUE(result == e.answer || (failed && result == -1)) << result;
        });
        EXPECT_GT(failures, 0) << "the export allocates";
        EXPECT_TRUE(Logged(std::string("(") + e.name + ") failed: std::bad_alloc"));
        EXPECT_EQ(e.call(), e.answer);
    }
    EXPECT_EQ(ReaderStop(), 0);
    EXPECT_EQ(kx_sim_images_live(), 0);
}

// A worker's cycle that runs out of memory ends there, with a log line, and
// the next cycle runs: the worker neither dies nor takes the host with it.
// The failure is armed on the worker's own thread, inside its callback.
TEST_F(CBoundary, AWorkerGoesOnAfterACycleRunsOutOfMemory) {
    if (!testalloc::ReachesLibraries()) GTEST_SKIP() << kOwnAllocators;
    sim_trace_enable(0);  // the simulator's trace would take the allocation that fails
    ASSERT_EQ(InitReader(), 0);
    kx_sim_log_clear();
    {
        SCOPED_TRACE("card polling: the swipe after the CPU card's event");
        PollSeen seen;
        sim_cpu_insert(0, kCpu.data(), static_cast<int>(kCpu.size()));
        Swipe();
        Swipe();
        ASSERT_EQ(ReaderStart(FailAfterTheCpuEvent, &seen), 0);
        ASSERT_TRUE(WaitFor([&] { return seen.mag.load() == 1; }));
        EXPECT_EQ(ReaderStop(), 0);
        EXPECT_TRUE(seen.failed.load());
        EXPECT_EQ(seen.cpu.load(), 1);
        EXPECT_EQ(sim_mag_pending(), 0) << "the first swipe went with the failed cycle, the second was read";
        EXPECT_TRUE(Logged("(CardPollProc) failed: std::bad_alloc"));
    }
    {
        SCOPED_TRACE("identity discern: the cycle after the first card's callback");
        DiscernSeen seen;
        sim_id_present(kCard, nullptr);
        ASSERT_EQ(DiscernIdCard(FailAfterTheFirstCard, &seen), 0);
        ASSERT_TRUE(WaitFor([&] { return seen.calls.load() == 1; }));
        ASSERT_TRUE(WaitMoreCalls(SIM_writeIDReset, 3));
        const char *other[9] = {"LI SI", "2", "01", "19991231", "Lake Street", "220102199912310022",
                                "Police", "20200101", "20400101"};
        sim_id_present(other, nullptr);
        ASSERT_TRUE(WaitFor([&] { return seen.calls.load() == 2; }));
        EXPECT_EQ(StopIdCardDiscern(), 0);
        EXPECT_TRUE(seen.failed.load());
        EXPECT_TRUE(Logged("(IdCardDiscernProc) failed: std::bad_alloc"));
    }
    sim_trace_enable(1);
}

// The stand-ins' own exports hold too: kx's and the simulated reader's that
// allocate answer their failure (null, nothing, -1) and say why on stderr.
TEST_F(CBoundary, TheStandInsAnswerWhenMemoryRunsOut) {
    if (!testalloc::ReachesLibraries()) GTEST_SKIP() << kOwnAllocators;
    ASSERT_TRUE(WriteBmp24("boundary.bmp", 2, 2, std::vector<Bgr>(4, Bgr{1, 2, 3})));
    EachAllocationFailing<void *>([] { return kxLoadImage("boundary.bmp", 0); },
                                  [](void *image, bool failed) {
                                      EXPECT_TRUE(image != nullptr || failed);
                                      kxReleaseImage(image);
                                  });
    EXPECT_EQ(kx_sim_images_live(), 0);
    EachAllocationFailing<int>(
        [] {
            kxWriteInfo(4, "%s", "a line that may not make it");
            return 0;
        },
        [](int, bool) {});
    EachAllocationFailing<int>(
        [] {
            sim_id_present(kCard, "boundary.bmp");
            return 0;
        },
        [](int, bool) {});
    sim_mag_swipe_unreadable();
    EachAllocationFailing<int>([] { return sim_trace_text(nullptr, 0); },
                               [](int size, bool failed) { EXPECT_TRUE(size > 0 || (failed && size == -1)); });
}

}  // namespace
