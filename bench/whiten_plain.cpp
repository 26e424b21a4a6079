// LoadPhoto's whitening against memcpy of the same bytes without Google
// Benchmark, for the win32 target under Wine (it runs natively too). Each
// repetition times a batch of passes; the table gives the median and p99 of
// the time per pass over the repetitions.
//
// Usage: bench_whiten_plain [--quick] [--no-header]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_platform.h"
#include "bench_table.h"
#include "idcard/whitening.h"
#include "portrait.h"
#include "whiten_cases.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time per pass of body, one sample per repetition.
template <class Body>
std::vector<double> Repeat(int repetitions, int passes, Body body) {
    std::vector<double> samples;
    for (int r = 0; r < repetitions; ++r) {
        const auto start = Clock::now();
        for (int i = 0; i < passes; ++i) body();
        samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() / passes);
    }
    return samples;
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    const std::string target = benchplat::TargetName();
    if (options.header) bench::PrintHeader();
    bench::PrintSection(target, "Photo whitening (WhitenPixels) against memcpy of the same buffer");
    for (const auto &c : bench::WhitenCases(options.quick)) {
        bench::ImageBuffer image = bench::PortraitImage(c.width, c.height, c.bytesPerPixel);
        std::vector<unsigned char> to(image.bytes.size());
        const double bytes = static_cast<double>(image.bytes.size());
        const int passes = options.quick ? 2 : std::max(1, static_cast<int>(2e7 / bytes));
        const int repetitions = options.quick ? 2 : 30;
        const auto whiten = Repeat(repetitions, passes, [&] {
            reader::WhitenPixels(image.bytes.data(), image.width, image.height, image.bytesPerPixel, image.stride);
        });
        const auto copy = Repeat(repetitions, passes, [&] {
            std::memcpy(to.data(), image.bytes.data(), image.bytes.size());
            image.bytes[0] ^= to[1] & 1;  // a dependency, so that no copy is dropped
        });
        bench::PrintWhitenRow(target, c, bytes, whiten, copy);
    }
    return 0;
}
