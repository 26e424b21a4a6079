// The images that the whitening benchmarks use, on both targets: the
// typical identity photo and larger ones, in 24-bit colour and 8-bit grey.
#ifndef READER_DRAVIK_BENCH_WHITEN_CASES_H
#define READER_DRAVIK_BENCH_WHITEN_CASES_H

#include <string>
#include <vector>

#include "bench_table.h"

namespace bench {

struct WhitenCase {
    int width;
    int height;
    int bytesPerPixel;
    const char *note;
};

inline std::vector<WhitenCase> WhitenCases(bool quick) {
    if (quick) return {{102, 126, 3, "typical identity photo"}, {102, 126, 1, "typical, 8-bit"}};
    return {{102, 126, 3, "typical identity photo"}, {102, 126, 1, "typical, 8-bit"},
            {512, 630, 3, ""},
            {2048, 2520, 3, "large"},
            {4096, 5040, 3, "large, beyond the caches"}};
}

inline std::string CaseName(const WhitenCase &c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bytesPerPixel * 8) +
           "-bit";
}

// The table row of one case: the whitening's time and throughput against
// memcpy of the same bytes in the same run (times in ns).
inline void PrintWhitenRow(const std::string &target, const WhitenCase &c, double bytes,
                           const std::vector<double> &whiten, const std::vector<double> &copy) {
    const double median = Quantile(whiten, 0.5), copyMedian = Quantile(copy, 0.5);
    const double ratio = copyMedian / median;  // whitening throughput over memcpy's
    Row r{target, "WhitenPixels " + CaseName(c) + (c.note[0] ? ", " : "") + c.note + " (" +
                      std::to_string(static_cast<long long>(bytes) / 1024) + " KiB)"};
    r.n = std::to_string(whiten.size()) + " repetitions";
    r.median = Duration(median) + " = " + Throughput(bytes / median * 1e9);
    r.p99 = Duration(Quantile(whiten, 0.99));
    r.max = Duration(Quantile(whiten, 1.0));
    r.limit = "memcpy " + Duration(copyMedian) + " = " + Throughput(bytes / copyMedian * 1e9);
    r.ratio = Number(ratio, "%.2f") + " of memcpy";
    r.goal = ">= 0.5 of memcpy: " + Verdict(ratio >= 0.5, 0.5 / ratio);
    Print(r);
}

}  // namespace bench

#endif
