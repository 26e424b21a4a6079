// Starting Google Benchmark with this run's defaults: a minimum time and a
// number of repetitions of its own, and any --benchmark_* flag passed on.
#ifndef READER_DRAVIK_BENCH_GBENCH_ARGS_H
#define READER_DRAVIK_BENCH_GBENCH_ARGS_H

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace bench {

inline void InitializeGoogleBenchmark(int argc, char **argv, const std::string &minTime, int repetitions) {
    std::string minTimeFlag = "--benchmark_min_time=" + minTime;
    std::string repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::vector<char *> args{argv[0], &minTimeFlag[0], &repetitionsFlag[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_", 12) == 0) args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace bench

#endif
