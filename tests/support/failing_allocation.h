// Memory that runs out on demand, one allocation at a time, on the calling
// thread only: natively this program's operator new is the one every library
// it loads allocates with (the module, the stand-ins, the spy), so a test can
// make the k-th allocation inside one call fail. On Windows each DLL carries
// its own, and the failures reach none of them.
#ifndef READER_DRAVIK_FAILING_ALLOCATION_H
#define READER_DRAVIK_FAILING_ALLOCATION_H

namespace testalloc {

// Whether the failures reach the libraries the test loads (not on Windows,
// nor under a tool that replaces the allocation functions itself).
bool ReachesLibraries();
// The allocation after `skip` more on this thread fails (std::bad_alloc, or
// null from the nothrow forms), once.
void FailAfter(int skip);
// Disarms; true when the armed failure happened.
bool Disarm();

}  // namespace testalloc

#endif
