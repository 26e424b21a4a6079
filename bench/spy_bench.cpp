// The SDK spy's cost: single SDK calls and whole poll and discern cycles made
// straight to the simulated reader and through the spy in front of it, one
// after the other, each timed alone. Runs on both targets (win32 under Wine)
// and prints rows of the benchmark table.
//
// Usage: bench_spy [--quick] [--no-header]
// Run it in a folder of its own: the simulated reader writes zp.bmp there and
// the spy its trace (spy-trace/).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_platform.h"
#include "bench_table.h"
#include "lib160_sim.h"
#include "reader/sdk/lib160_api.h"
#include "sim_cards.h"
#include "test_platform.h"

namespace {

using bench::Duration;
using bench::Row;
using Clock = std::chrono::steady_clock;

const std::string kTarget = benchplat::TargetName();
constexpr double kCeilingNs = 1e6;  // recording must stay well under 1 ms a cycle

// The SDK functions of one library, looked up by name.
struct Sdk {
    explicit Sdk(const std::string &path) : library(testplat::Load(path)) {}
    template <class F>
    F Fn(const char *name) const {
        return reinterpret_cast<F>(testplat::Symbol(library, name));
    }
    void *library;
};

// The calls of one cycle of both workers, in the module's order: the poll
// (CPU slot 0, memory, CPU slot 5, M1, swipe) and the discern worker's reset;
// with an identity card also its read: writeIDData and the nine fields.
std::function<void()> Cycle(const Sdk &sdk, bool withIdentityCard) {
    const auto icc = sdk.Fn<PFN_IccInit>("IccInit");
    const auto chk = sdk.Fn<PFN_chk_4442>("chk_4442");
    const auto srd = sdk.Fn<PFN_srd_4442>("srd_4442");
    const auto m1 = sdk.Fn<PFN_M1Request>("M1Request");
    const auto swiped = sdk.Fn<PFN_MagSwiped>("MagSwiped");
    const auto reset = sdk.Fn<PFN_writeIDReset>("writeIDReset");
    const auto data = sdk.Fn<PFN_writeIDData>("writeIDData");
    static const char *const kFields[9] = {"GetPeopleName",     "GetPeopleSex",     "GetPeopleNation",
                                           "GetPeopleBirthday", "GetPeopleAddress", "GetPeopleIDCode",
                                           "GetDepartment",     "GetStartDate",     "GetEndDate"};
    std::vector<PFN_IdField> fields;
    for (const char *f : kFields) fields.push_back(sdk.Fn<PFN_IdField>(f));
    return [=] {
        unsigned char buffer[LIB160_4442_BUFFER];
        char field[LIB160_FIELD_BUFFER];
        icc(0, buffer);
        if (chk(0) == 0) srd(1, 0, LIB160_4442_BUFFER, buffer);
        icc(5, buffer);
        m1(10, buffer);
        swiped();
        if (reset() == 0 && withIdentityCard && data() == 0) {
            for (const auto read : fields) read(field);
        }
    };
}

double Ns(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// A difference of two medians, which noise can make negative.
std::string Difference(double ns) { return ns < 0 ? "-" + Duration(-ns) : Duration(ns); }

struct Samples {
    std::vector<double> bare, spy;
};

// Bare and spied calls alternate, so that both see the same machine; which
// of the two goes first alternates too, so that neither always finds the
// caches cold.
Samples Measure(const std::function<void()> &bare, const std::function<void()> &spied, int n, double pauseNs) {
    Samples s;
    for (int i = 0; i < n; ++i) {
        for (int step = 0; step < 2; ++step) {
            const int which = (step + i) % 2;
            const auto start = Clock::now();
            (which == 0 ? bare : spied)();
            (which == 0 ? s.bare : s.spy).push_back(Ns(Clock::now() - start));
        }
        if (pauseNs > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<long long>(pauseNs)));
    }
    return s;
}

double Max(const std::vector<double> &v) {
    double m = 0;
    for (double x : v) m = std::max(m, x);
    return m;
}

void PrintPair(const std::string &what, const Samples &s, bool cycle) {
    const double bareMedian = bench::Quantile(s.bare, 0.5), spyMedian = bench::Quantile(s.spy, 0.5);
    const double bareP99 = bench::Quantile(s.bare, 0.99), spyP99 = bench::Quantile(s.spy, 0.99);
    Row bare(kTarget, what + ": the simulated reader alone");
    bare.n = std::to_string(s.bare.size());
    bare.median = Duration(bareMedian);
    bare.p99 = Duration(bareP99);
    bare.max = Duration(Max(s.bare));
    bench::Print(bare);
    Row spy(kTarget, what + ": through the spy");
    spy.n = std::to_string(s.spy.size());
    spy.median = Duration(spyMedian);
    spy.p99 = Duration(spyP99);
    spy.max = Duration(Max(s.spy));
    spy.limit = cycle ? "1 ms a cycle" : "bare " + Duration(bareMedian);
    const double cost = spyMedian - bareMedian, tailCost = spyP99 - bareP99;
    spy.ratio = "the spy's share: " + Difference(cost) + " (median), " + Difference(tailCost) + " (p99)";
    if (cycle) {
        spy.ratio += " = " + bench::Number(tailCost / kCeilingNs, "%.2g") + " of 1 ms";
        spy.goal = "share < 1 ms: " + bench::Verdict(tailCost < kCeilingNs, tailCost / kCeilingNs);
    }
    bench::Print(spy);
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    namespace fs = std::filesystem;
    const fs::path bin = testplat::ExeDir();
    const std::string reader = (bin / testplat::SdkFileName()).string();
    // The spy's settings: the simulated reader this program links behind
    // it, the trace here, personal data masked (the default).
    testplat::SetEnv("LIB160_SPY_VENDOR", reader.c_str());
    const fs::path traces = fs::current_path() / "spy-trace";
    std::error_code ignored;
    fs::remove_all(traces, ignored);  // the last run's: some megabytes
    testplat::SetEnv("LIB160_SPY_TRACE_DIR", traces.string().c_str());
    const Sdk bare(reader), spied((bin / "lib160-spy" / testplat::SdkFileName()).string());
    if (bare.library == nullptr || spied.library == nullptr) {
        std::fprintf(stderr, "bench_spy: cannot load %s or the spy in %s\n", reader.c_str(),
                     (bin / "lib160-spy").string().c_str());
        return 1;
    }
    if (options.header) bench::PrintHeader();
    bare.Fn<PFN_InitDev>("InitDev")(255, 0);
    spied.Fn<PFN_InitDev>("InitDev")(255, 0);
    sim_trace_enable(0);
    const int calls = options.quick ? 200 : 20000;
    const int cycles = options.quick ? 50 : 5000;
    const int paced = options.quick ? 5 : 100;

    bench::PrintSection(kTarget, "The SDK spy: single calls, straight and through the spy (each call timed alone)");
    const auto icc = [](const Sdk &sdk) {
        const auto fn = sdk.Fn<PFN_IccInit>("IccInit");
        return [fn] {
            unsigned char buffer[LIB160_ICC_BUFFER];
            fn(0, buffer);
        };
    };
    PrintPair("IccInit, no card (the idle poll's call)", Measure(icc(bare), icc(spied), calls, 0), false);
    bench::cards::PresentCpu(0, 1);
    sim_cpu_set_credit_number(0, "6222021001122334455");
    PrintPair("IccInit, a card: 8 bytes recorded", Measure(icc(bare), icc(spied), calls, 0), false);
    const auto credit = [](const Sdk &sdk) {
        const auto fn = sdk.Fn<PFN_MSR_ICCardID>("MSR_ICCardID");
        return [fn] {
            unsigned char buffer[LIB160_CREDIT_BUFFER];
            fn(0, buffer);
        };
    };
    PrintPair("MSR_ICCardID: a credit card number masked", Measure(credit(bare), credit(spied), calls, 0), false);
    bench::cards::PresentMemory(1);
    const auto block = [](const Sdk &sdk) {
        const auto fn = sdk.Fn<PFN_srd_4442>("srd_4442");
        return [fn] {
            unsigned char buffer[LIB160_4442_BUFFER];
            fn(1, 0, LIB160_4442_BUFFER, buffer);
        };
    };
    PrintPair("srd_4442: 256 bytes recorded", Measure(block(bare), block(spied), calls, 0), false);
    const std::string photo = bench::cards::PortraitFile(102, 126);
    bench::cards::PresentIdCard(1, photo);
    const auto address = [](const Sdk &sdk) {
        const auto fn = sdk.Fn<PFN_IdField>("GetPeopleAddress");
        return [fn] {
            char buffer[LIB160_FIELD_BUFFER];
            fn(buffer);
        };
    };
    PrintPair("GetPeopleAddress: a field as UTF-8", Measure(address(bare), address(spied), calls, 0), false);
    const auto data = [](const Sdk &sdk) { return sdk.Fn<PFN_writeIDData>("writeIDData"); };
    const auto bareData = data(bare), spyData = data(spied);
    PrintPair("writeIDData, 102x126 photo: zp.bmp read and compared with the last copy",
              Measure([bareData] { bareData(); }, [spyData] { spyData(); }, options.quick ? 20 : 2000, 0), false);

    bench::PrintSection(kTarget, "The SDK spy: one cycle of both workers, straight and through the spy");
    sim_reset();
    PrintPair("poll and discern cycle, no card (6 calls)", Measure(Cycle(bare, false), Cycle(spied, false), cycles, 0),
              true);
    PrintPair("the same, one cycle every 50 ms (cold caches)",
              Measure(Cycle(bare, false), Cycle(spied, false), paced, 50e6), true);
    bench::cards::PresentCpu(0, 2);
    bench::cards::PresentCpu(5, 3);
    bench::cards::PresentMemory(2);
    bench::cards::PresentM1(2);
    bench::cards::PresentIdCard(2, photo);
    PrintPair("cycle with every kind of card and an identity read (17 calls)",
              Measure(Cycle(bare, true), Cycle(spied, true), options.quick ? 20 : 2000, 0), true);
    PrintPair("the same, one cycle every 50 ms (cold caches)",
              Measure(Cycle(bare, true), Cycle(spied, true), paced, 50e6), true);
    return 0;
}
