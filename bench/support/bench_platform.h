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

}  // namespace benchplat

#endif
