// What the standard library does not give us, one implementation per target
// (platform_windows.cpp, platform_posix.cpp), chosen by CMake; paths, files
// and libraries are in paths.h, which the programs share. Nothing here pulls
// in <windows.h>.
#ifndef READER_DRAVIK_PLATFORM_H
#define READER_DRAVIK_PLATFORM_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/paths.h"
#include "reader_dravik.h"

namespace platform {

// This module's own instance handle: set by the module's entry point when the
// process attaches the module, null after it detaches.
extern void *g_hModule;

// Full path of the module with the given instance handle, however long;
// empty when it cannot be had. Natively it is the absolute path the module
// had when it was loaded, so a later change of directory does not move it.
std::string ModulePath(void *instance);

// True when byte is the first byte of a double-byte character in the
// process's ANSI code page (natively: code page 936, 0x81 to 0xFE). For the
// reader's texts; paths are UTF-8 (paths.h).
bool IsLeadByte(unsigned char byte);

// Identifies the calling thread among the threads that are alive.
using ThreadId = std::uint64_t;
ThreadId CurrentThreadId();

// A thread of this module. While it runs it holds a reference on the module
// that contains this code and drops it as its very last act, after the body
// has returned: a host that unloads the module while a thread runs does not
// pull the code from under it, and the module goes once the thread ends.
// The object must stay where it is from Start until Join (it is neither
// copied nor moved); it must be joined before it goes.
class Thread {
public:
    using Body = void (*)(void *arg);

    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    // Runs body(arg) on a new thread; false when no thread could be made.
    bool Start(Body body, void *arg);
    // Waits for the thread to end and releases it. Never on the thread itself.
    void Join();

    // Only for the thread's entry point.
    struct Launch;

private:
    Body m_body = nullptr;
    void *m_arg = nullptr;
    void *m_module = nullptr;     // the reference the thread drops at its end
    std::uintptr_t m_native = 0;  // HANDLE on Windows, pthread_t natively
};

// A mutex of the system's own: a slim reader-writer lock taken exclusively
// on Windows, a pthread mutex natively (std::lock_guard and std::unique_lock
// take it). Under MinGW the standard one goes through winpthreads, which
// turns a contended lock into kernel objects; Wine serves each of their
// calls with a round trip to its server, where this lock never leaves the
// process.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex &) = delete;
    Mutex &operator=(const Mutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class ConditionVariable;
    static constexpr std::size_t kStorage = 48;  // the larger of the two locks
    alignas(8) unsigned char m_lock[kStorage];
};

// A condition variable for Mutex: the system's own on Windows (waited on with
// SleepConditionVariableSRW), a pthread one on the steady clock natively.
// Spurious wake-ups happen, as with every condition variable.
class ConditionVariable {
public:
    ConditionVariable();
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable &) = delete;
    ConditionVariable &operator=(const ConditionVariable &) = delete;

    void Wait(std::unique_lock<Mutex> &lock);
    // Waits at most timeout; false when it ran out.
    bool WaitFor(std::unique_lock<Mutex> &lock, std::chrono::nanoseconds timeout);
    void NotifyAll();

private:
    static constexpr std::size_t kStorage = 48;
    alignas(8) unsigned char m_cv[kStorage];
};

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
