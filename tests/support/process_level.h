// What tests measure of their own process, one file per target: the bytes
// the heap has handed out and not taken back, and the threads alive.
#ifndef READER_DRAVIK_PROCESS_LEVEL_H
#define READER_DRAVIK_PROCESS_LEVEL_H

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

}  // namespace testlevel

#endif
