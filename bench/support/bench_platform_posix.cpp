/*
 * Reads CPU time with getrusage, treats a photo as a heap block that carries its own stride and
 * height, and offers no event, so Run returns false without waiting.
 */
#include <sys/resource.h>

#include <cstdlib>

#include "bench_platform.h"

namespace benchplat {

long long ProcessCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval &t) { return t.tv_sec * 1000000000LL + t.tv_usec * 1000LL; };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

void DeletePhoto(ReaderBitmapHandle photo) { std::free(photo); }

long long PhotoBytes(ReaderBitmapHandle photo) {
    // Widened before the multiplication, so the product is formed in 64 bits.
    return photo != nullptr ? static_cast<long long>(photo->stride) * photo->height : 0;
}

const char *TargetName() { return "native"; }

EventWait::EventWait() = default;
EventWait::~EventWait() = default;
bool EventWait::Run(int) { return false; }
void EventWait::Stop() {}

}  // namespace benchplat
