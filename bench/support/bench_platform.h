// What the benchmarks need from the operating system, one file per target
// (bench_platform_posix.cpp, bench_platform_windows.cpp), chosen by CMake.
#ifndef READER_DRAVIK_BENCH_PLATFORM_H
#define READER_DRAVIK_BENCH_PLATFORM_H

#include "reader_dravik.h"

namespace benchplat {

// CPU time of the whole process so far (user and kernel, all threads).
long long ProcessCpuNs();
// Deletes a photo copy the way a host does (DeleteObject; free natively).
void DeletePhoto(ReaderBitmapHandle photo);
// Bytes of pixels a photo copy holds (rows times row distance).
long long PhotoBytes(ReaderBitmapHandle photo);
// "native" or "win32".
const char *TargetName();

// Waits up to ms milliseconds, again and again, on an event of the system's
// own (a Win32 event with a timeout) until Stop: the floor of a worker's
// pause on Windows. Natively there is none (false from Run at once).
class EventWait {
public:
    EventWait();
    ~EventWait();
    EventWait(const EventWait &) = delete;
    EventWait &operator=(const EventWait &) = delete;
    // On a thread of the caller's: returns once Stop was called; false
    // where the system has no such event.
    bool Run(int ms);
    void Stop();

private:
    void *m_event = nullptr;
};

}  // namespace benchplat

#endif
