// The images that the whitening benchmarks use, on both targets: the
// typical identity photo and larger ones, in 24-bit colour and 8-bit grey.
#ifndef READER_DRAVIK_BENCH_WHITEN_CASES_H
#define READER_DRAVIK_BENCH_WHITEN_CASES_H

#include <string>
#include <vector>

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

}  // namespace bench

#endif
