// What the standard library does not give us, one implementation per target
// (platform_windows.cpp, platform_posix.cpp), chosen by CMake. Nothing here
// pulls in <windows.h>.
#ifndef READER_DRAVIK_PLATFORM_H
#define READER_DRAVIK_PLATFORM_H

#include <cstddef>
#include <string>

#include "reader_dravik.h"

namespace platform {

// Path separator and SDK file name of this target.
extern const char kPathSeparator;
extern const char kSdkFileName[];

// Longest path the module handles, terminator included (Windows' MAX_PATH).
constexpr std::size_t kMaxPath = 260;

// Full path of the module with the given instance handle, cut to kMaxPath-1
// characters; empty when it cannot be found.
std::string ModulePath(void *instance);

// True when byte is the first byte of a double-byte character in the
// process's ANSI code page (natively: code page 936, 0x81 to 0xFE).
bool IsLeadByte(unsigned char byte);

// Loads a library by full path; null on failure. Unload with FreeLibrary.
void *LoadLibraryFile(const std::string &path);
// Address of an exported name in a loaded library, or null.
void *ResolveSymbol(void *library, const char *name);
void FreeLibrary(void *library);

// The process's current directory into buffer (size bytes, terminator
// included). Returns false when it cannot be fetched or does not fit.
bool CurrentDirectory(char *buffer, std::size_t size);

// Deletes a file; false when it did not exist or could not be deleted.
bool DeleteFileAt(const char *path);

// A reader-writer lock (std::lock_guard and std::shared_lock take it).
// std::shared_mutex leaks under MinGW: libstdc++ never destroys the pthread
// rwlock that winpthreads allocates on first use, so every reader context
// that was locked once left 180 bytes behind. This one is a slim
// reader-writer lock on Windows and a pthread rwlock natively, each freed
// with the lock.
class SharedMutex {
public:
    SharedMutex();
    ~SharedMutex();
    SharedMutex(const SharedMutex &) = delete;
    SharedMutex &operator=(const SharedMutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    static constexpr std::size_t kStorage = 64;  // the larger of the two locks
    alignas(8) unsigned char m_lock[kStorage];
};

// The photo bitmap: size, an independent copy, deletion.
bool BitmapSize(ReaderBitmapHandle bitmap, int *width, int *height);
ReaderBitmapHandle CopyBitmap(ReaderBitmapHandle bitmap);
void DeleteBitmap(ReaderBitmapHandle bitmap);

}  // namespace platform

#endif
