// The queries through the exports while both workers churn cards, with
// Google Benchmark (native): the mean cost of a call without a timer around
// each one, and how it grows with the number of host threads.
//
// Usage: bench_queries [--quick] [--no-header] [Google Benchmark flags]
// Run it in a folder of its own: the simulated reader writes zp.bmp there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_table.h"
#include "gbench_args.h"
#include "kx_sim.h"
#include "lib160_sim.h"
#include "reader_dravik.h"
#include "sim_cards.h"

namespace {

struct Query {
    const char *name;
    void (*call)(char *buffer);
};

// RunQuery receives pointers into this table, so it must outlive the benchmark run, which static
// storage ensures. The name is also half of the key under which main looks up the results. The
// photo entry frees each copy it is given, so its mean includes the cost of that free.
const Query kQueries[] = {
    {"ReaderGetCpuId", [](char *b) { benchmark::DoNotOptimize(ReaderGetCpuId(b)); }},
    {"ReaderGetMemoryId", [](char *b) { benchmark::DoNotOptimize(ReaderGetMemoryId(b)); }},
    {"ReaderGetM1Id", [](char *b) { benchmark::DoNotOptimize(ReaderGetM1Id(b)); }},
    {"ReaderGetMagCardNumber", [](char *b) { benchmark::DoNotOptimize(ReaderGetMagCardNumber(b)); }},
    {"GetIdCardData(NAME)", [](char *b) { benchmark::DoNotOptimize(GetIdCardData(IDCARD_NAME, b)); }},
    {"GetIdCardData(BIRTH_MONTH)", [](char *b) { benchmark::DoNotOptimize(GetIdCardData(IDCARD_BIRTH_MONTH, b)); }},
    {"GetIdCardPhoto", [](char *) { std::free(GetIdCardPhoto()); }},
    {"ReaderGetCpuCreditCardNumber", [](char *b) { benchmark::DoNotOptimize(ReaderGetCpuCreditCardNumber(b)); }},
};

void RunQuery(benchmark::State &state, const Query *query) {
    // With several threads the library runs this function once in each of them, so every thread
    // writes its answers into a buffer of its own.
    char buffer[256];
    for (auto _ : state) query->call(buffer);
}

// Prints the usual console report and also keeps the time of each repetition, from which main
// builds the table rows after the run.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Aggregate runs such as the mean or the standard deviation of the repetitions would
            // be counted as extra samples, and a failed run has no usable time.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The key joins the registered name and the thread count, as in "ReaderGetM1Id|8".
                // The time comes in the unit set at registration, so the nanosecond unit there and
                // the label here belong together.
                samples[run.run_name.function_name + "|" + std::to_string(run.threads)].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> samples;  // ns per call
};

int READER_CALL IgnoreCard(int, int, void *) { return 0; }
int READER_CALL IgnoreIdCard(int, void *) { return 0; }

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    bench::InitializeGoogleBenchmark(argc, argv, options.quick ? "0.005" : "0.1", options.quick ? 1 : 10);

    const std::vector<int> threads = options.quick ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 8, 32};
    for (const Query &q : kQueries) {
        // Wall time is used because a call that waits for a lock spends hardly any CPU time while
        // it waits.
        auto *b = benchmark::RegisterBenchmark(q.name, RunQuery, &q)->Unit(benchmark::kNanosecond)->UseRealTime();
        for (int t : threads) b->Threads(t);
    }

    sim_trace_enable(0);
    kx_sim_set_log_capacity(1000);
    if (InitReader() != 0 || ReaderStart(IgnoreCard, nullptr) != 0 || DiscernIdCard(IgnoreIdCard, nullptr) != 0) {
        std::fprintf(stderr, "cannot start the reader\n");
        return 1;
    }
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    {
        // The block ends the churn before the workers stop and the reader closes.
        bench::cards::Churn churn(bench::cards::PortraitFile(102, 126));
        benchmark::RunSpecifiedBenchmarks(&collector);
    }
    benchmark::Shutdown();
    ReaderStop();
    StopIdCardDiscern();
    DeinitReader();

    if (options.header) bench::PrintHeader();
    bench::PrintSection("native", "Queries while both workers churn cards: mean per call, Google Benchmark");
    for (const Query &q : kQueries) {
        for (int t : threads) {
            const std::string name = std::string(q.name) + "|" + std::to_string(t);
            // A benchmark that was filtered out on the command line has no entry; the lookup then
            // creates an empty one and the row is skipped.
            const std::vector<double> &s = collector.samples[name];
            if (s.empty()) continue;
            bench::Row r{"native", std::string(q.name) + ", " + std::to_string(t) + " host thread" +
                                       (t > 1 ? "s" : "") + ": mean per call (wall time / calls of one thread)"};
            r.n = std::to_string(s.size()) + " repetitions";
            // The quantiles are taken over the means of the repetitions, not over single calls, so
            // p99 here says nothing about the slowest calls.
            r.median = bench::Duration(bench::Quantile(s, 0.5));
            r.p99 = bench::Duration(bench::Quantile(s, 0.99));
            r.max = bench::Duration(bench::Quantile(s, 1.0));
            bench::Print(r);
        }
    }
    return 0;
}
