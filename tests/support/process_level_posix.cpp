#include <dirent.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>

#include "process_level.h"

// Under a sanitizer its own allocator serves every malloc; it keeps count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#define SOAK_SANITIZER_HEAP 1
#endif

namespace testlevel {

void PrepareHeap() {
#ifndef SOAK_SANITIZER_HEAP
    mallopt(M_ARENA_MAX, 1);  // mallinfo2 reports the main arena only
#endif
}

#ifndef SOAK_SANITIZER_HEAP
// mallinfo2 counts the chunks in this thread's cache as in use. Filling
// every cache bin (seven chunks each by default; more go back to the arena)
// makes the cache weigh the same at every measurement.
void FillThreadCache() {
    constexpr int kPerBin = 16;
    for (std::size_t size = 8; size <= 1032; size += 16) {
        void *chunks[kPerBin];
        for (void *&chunk : chunks) chunk = std::malloc(size);
        for (void *chunk : chunks) std::free(chunk);
    }
}
#endif

long long BytesInUse() {
#ifdef SOAK_SANITIZER_HEAP
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    FillThreadCache();
    const struct mallinfo2 info = mallinfo2();
    const long long used = static_cast<long long>(info.uordblks + info.hblkhd);
    return used > 0 ? used : -1;  // an allocator that keeps no count (valgrind's) says 0
#endif
}

const char *HeapSource() {
#ifdef SOAK_SANITIZER_HEAP
    return "sanitizer allocator";
#else
    return "mallinfo2";
#endif
}

std::vector<HeapBlock> HeapBlocks() { return {}; }  // mallinfo2 only counts

int ThreadCount() {
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int n = 0;
    while (const dirent *entry = readdir(tasks)) n += entry->d_name[0] != '.';
    closedir(tasks);
    return n;
}

}  // namespace testlevel
