// What every benchmark program shares: a histogram of durations for medians
// and tails, and the rows of the one table that tools/bench.sh prints.
#ifndef READER_DRAVIK_BENCH_TABLE_H
#define READER_DRAVIK_BENCH_TABLE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Durations in nanoseconds, kept as 64 buckets per power of two, so that
// millions of samples from many threads cost a few kilobytes and any
// quantile is within 1.6 % of the exact one. Values below 64 are exact.
class Histogram {
public:
    void Add(std::int64_t ns) {
        if (ns < 0) ns = 0;
        ++m_buckets[Bucket(static_cast<std::uint64_t>(ns))];
        ++m_count;
        m_sum += static_cast<double>(ns);
        m_max = std::max(m_max, ns);
    }
    void Merge(const Histogram &other) {
        for (std::size_t i = 0; i < m_buckets.size(); ++i) m_buckets[i] += other.m_buckets[i];
        m_count += other.m_count;
        m_sum += other.m_sum;
        m_max = std::max(m_max, other.m_max);
    }
    std::uint64_t Count() const { return m_count; }
    double Mean() const { return m_count ? m_sum / static_cast<double>(m_count) : 0; }
    std::int64_t Max() const { return m_max; }
    // The smallest value with at least q of the samples at or below it
    // (nearest rank), as the middle of its bucket.
    double Quantile(double q) const {
        if (m_count == 0) return 0;
        const auto rank = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(m_count)));
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < m_buckets.size(); ++i) {
            seen += m_buckets[i];
            if (seen >= std::max<std::uint64_t>(rank, 1)) return std::min(Middle(i), static_cast<double>(m_max));
        }
        return static_cast<double>(m_max);
    }

private:
    static constexpr int kSubBits = 6;  // 64 buckets per power of two
    static constexpr int kSub = 1 << kSubBits;
    static std::size_t Bucket(std::uint64_t v) {
        if (v < kSub) return static_cast<std::size_t>(v);
        int top = 63;
        while (!(v >> top)) --top;
        const int shift = top - kSubBits;
        return static_cast<std::size_t>((shift + 1) * kSub + ((v >> shift) - kSub));
    }
    static double Middle(std::size_t index) {
        if (index < kSub) return static_cast<double>(index);
        const int shift = static_cast<int>(index / kSub) - 1;
        const double low = static_cast<double>((index % kSub + kSub) << shift);
        return low + static_cast<double>((1ULL << shift) - 1) / 2;
    }
    std::array<std::uint64_t, 60 * kSub> m_buckets{};
    std::uint64_t m_count = 0;
    double m_sum = 0;
    std::int64_t m_max = 0;
};

// Exact quantile (nearest rank) of a small sample set.
inline double Quantile(const std::vector<double> &values, double q) {
    if (values.empty()) return 0;
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    rank = std::min(std::max<std::size_t>(rank, 1), values.size());
    std::vector<double> sorted(values);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank - 1), sorted.end());
    return sorted[rank - 1];
}

inline double Mean(const std::vector<double> &values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// "812 ns", "12.3 us", "4.56 ms", "1.20 s".
inline std::string Duration(double ns) {
    char text[32];
    if (ns < 1e3) {
        std::snprintf(text, sizeof text, "%.0f ns", ns);
    } else if (ns < 1e6) {
        std::snprintf(text, sizeof text, "%.3g us", ns / 1e3);
    } else if (ns < 1e9) {
        std::snprintf(text, sizeof text, "%.3g ms", ns / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.3g s", ns / 1e9);
    }
    return text;
}

inline std::string Throughput(double bytesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g GB/s", bytesPerSecond / 1e9);
    return text;
}

inline std::string Number(double value, const char *format = "%.3g") {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "met", or how far off: "missed: 2.4x the goal".
inline std::string Verdict(bool met, double factor) {
    if (met) return "met";
    return "missed: " + Number(factor, "%.2g") + "x";
}

// One line of the table; empty cells print as "-".
struct Row {
    Row(std::string targetName, std::string what) : target(std::move(targetName)), measure(std::move(what)) {}
    std::string target;   // native or win32
    std::string measure;  // what was measured
    std::string n;        // how many samples, runs or repetitions
    std::string median;
    std::string p99;
    std::string max;
    std::string limit;    // the limit measured in the same run, or the floor
    std::string ratio;    // measured / limit
    std::string goal;     // goal and verdict
};

inline const char *Cell(const std::string &text) { return text.empty() ? "-" : text.c_str(); }

inline void PrintHeader() {
    std::printf("| Target | Measure | n | Median | p99 | Max | Limit (same run) | Ratio | Goal |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
}

inline void Print(const Row &r) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", Cell(r.target), Cell(r.measure), Cell(r.n),
                Cell(r.median), Cell(r.p99), Cell(r.max), Cell(r.limit), Cell(r.ratio), Cell(r.goal));
    std::fflush(stdout);
}

// Section title inside the table, so that one table reads in parts.
inline void PrintSection(const std::string &target, const std::string &title) {
    std::printf("| %s | **%s** | | | | | | | |\n", target.c_str(), title.c_str());
    std::fflush(stdout);
}

// Command line shared by the programs: --quick for a smoke run with tiny
// sizes, --only NAME to run one part, --no-header when a script joins tables.
struct Options {
    bool quick = false;
    bool header = true;
    bool idleMarks = false;
    std::string only;
    std::string samples;  // a file for the raw samples of the distributions, or none
    bool Runs(const char *part) const { return only.empty() || only == part; }
};

inline Options ParseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) o.quick = true;
        else if (std::strcmp(argv[i], "--no-header") == 0) o.header = false;
        else if (std::strcmp(argv[i], "--idle-marks") == 0) o.idleMarks = true;
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) o.only = argv[++i];
        else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) o.samples = argv[++i];
    }
    return o;
}

}  // namespace bench

#endif
