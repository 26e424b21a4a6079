// What tests measure of their own process, one file per target: the bytes
// the heap has handed out and not taken back, and the threads alive.
#ifndef READER_DRAVIK_PROCESS_LEVEL_H
#define READER_DRAVIK_PROCESS_LEVEL_H

#include <cstddef>
#include <string>
#include <vector>

namespace testlevel {

// Call first, before any thread starts: natively it keeps every thread on
// one malloc arena, so that BytesInUse sees the workers' allocations too.
void PrepareHeap();
// Heap bytes in use; -1 where they cannot be had.
long long BytesInUse();
// Where BytesInUse comes from, for the summary.
const char *HeapSource();
// Threads of this process; -1 where they cannot be counted.
int ThreadCount();

// The heap's blocks in use, where the heap can list them (empty elsewhere):
// to say what stayed above a level. Take the first list before measuring
// the level, so that its own memory is part of it.
struct HeapBlock {
    const unsigned char *address;
    std::size_t size;
};
std::vector<HeapBlock> HeapBlocks();
// The blocks of now that were not in before, their sizes and first bytes.
std::string NewBlocks(const std::vector<HeapBlock> &before, const std::vector<HeapBlock> &now);

}  // namespace testlevel

#endif
