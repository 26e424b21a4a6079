// LoadPhoto's whitening against memcpy of the same bytes, with Google
// Benchmark (native): the whitening function itself, from the static core.
// Every repetition is one sample; the table gives their median and p99.
//
// Usage: bench_whiten [--quick] [--no-header] [Google Benchmark flags]
// Whitening is run again and again on the same image: it is idempotent, so
// every pass makes the same decisions and writes the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench_table.h"
#include "gbench_args.h"
#include "idcard/whitening.h"
#include "portrait.h"
#include "whiten_cases.h"

namespace {

void Whiten(benchmark::State &state, bench::WhitenCase c) {
    bench::ImageBuffer image = bench::PortraitImage(c.width, c.height, c.bytesPerPixel);
    for (auto _ : state) {
        reader::WhitenPixels(image.bytes.data(), image.width, image.height, image.bytesPerPixel, image.stride);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes.size()));
}

void Memcpy(benchmark::State &state, bench::WhitenCase c) {
    bench::ImageBuffer image = bench::PortraitImage(c.width, c.height, c.bytesPerPixel);
    std::vector<unsigned char> to(image.bytes.size());
    for (auto _ : state) {
        std::memcpy(to.data(), image.bytes.data(), image.bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.bytes.size()));
}

// Collects the time per iteration of every repetition, by benchmark name,
// and shows Google Benchmark's own report on stderr.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                samples[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::vector<double>> samples;  // ns per iteration
};

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    bench::InitializeGoogleBenchmark(argc, argv, options.quick ? "0.01" : "0.05", options.quick ? 2 : 30);

    const std::vector<bench::WhitenCase> cases = bench::WhitenCases(options.quick);
    for (const auto &c : cases) {
        benchmark::RegisterBenchmark(("whiten " + bench::CaseName(c)).c_str(), Whiten, c)
            ->Unit(benchmark::kNanosecond);
        benchmark::RegisterBenchmark(("memcpy " + bench::CaseName(c)).c_str(), Memcpy, c)
            ->Unit(benchmark::kNanosecond);
    }
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    if (options.header) bench::PrintHeader();
    bench::PrintSection("native", "Photo whitening (WhitenPixels) against memcpy of the same buffer, Google Benchmark");
    for (const auto &c : cases) {
        const std::vector<double> &whiten = collector.samples["whiten " + bench::CaseName(c)];
        const std::vector<double> &copy = collector.samples["memcpy " + bench::CaseName(c)];
        if (whiten.empty() || copy.empty()) continue;
        const double bytes = static_cast<double>((c.width * c.bytesPerPixel + 3) / 4 * 4) * c.height;
        bench::PrintWhitenRow("native", c, bytes, whiten, copy);
    }
    return 0;
}
