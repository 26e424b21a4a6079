// Win32 implementation of the platform layer.
#include <windows.h>

#include "platform/paths_windows.h"
#include "platform/platform.h"

namespace platform {

void *g_hModule = nullptr;

std::string ModulePath(void *instance) { return ModuleFileName(instance); }

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

ThreadId CurrentThreadId() { return GetCurrentThreadId(); }

struct Thread::Launch {
    static DWORD WINAPI Entry(LPVOID self) {
        auto *thread = static_cast<Thread *>(self);
        const HMODULE module = static_cast<HMODULE>(thread->m_module);
        thread->m_body(thread->m_arg);
        // The body has returned; what runs from here on must not be in this
        // module once the reference goes, which FreeLibraryAndExitThread
        // guarantees: it never returns here.
        if (module != nullptr) FreeLibraryAndExitThread(module, 0);
        return 0;
    }
};

bool Thread::Start(Body body, void *arg) {
    m_body = body;
    m_arg = arg;
    HMODULE module = nullptr;
    // A counted reference, dropped by the thread itself when it ends.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&Launch::Entry), &module)) {
        module = nullptr;
    }
    m_module = module;
    HANDLE handle = CreateThread(nullptr, 0, &Launch::Entry, this, 0, nullptr);
    if (handle == nullptr) {
        if (module != nullptr) ::FreeLibrary(module);
        m_module = nullptr;
        return false;
    }
    m_native = reinterpret_cast<std::uintptr_t>(handle);
    return true;
}

void Thread::Join() {
    HANDLE handle = reinterpret_cast<HANDLE>(m_native);
    if (handle == nullptr) return;
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
    m_native = 0;
}

static_assert(sizeof(SRWLOCK) <= 48 && alignof(SRWLOCK) <= 8, "Mutex and SharedMutex storage");
static_assert(sizeof(CONDITION_VARIABLE) <= 48 && alignof(CONDITION_VARIABLE) <= 8, "ConditionVariable storage");

static PSRWLOCK Srw(unsigned char *storage) { return reinterpret_cast<PSRWLOCK>(storage); }
static PCONDITION_VARIABLE Cv(unsigned char *storage) { return reinterpret_cast<PCONDITION_VARIABLE>(storage); }

// Neither a slim reader-writer lock nor a condition variable allocates
// anything or needs destruction.
Mutex::Mutex() { InitializeSRWLock(Srw(m_lock)); }
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(Srw(m_lock)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(Srw(m_lock)) != FALSE; }
void Mutex::unlock() { ReleaseSRWLockExclusive(Srw(m_lock)); }

ConditionVariable::ConditionVariable() { InitializeConditionVariable(Cv(m_cv)); }
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::Wait(std::unique_lock<Mutex> &lock) {
    SleepConditionVariableSRW(Cv(m_cv), Srw(lock.mutex()->m_lock), INFINITE, 0);
}

bool ConditionVariable::WaitFor(std::unique_lock<Mutex> &lock, std::chrono::nanoseconds timeout) {
    if (timeout.count() <= 0) return false;
    // Whole milliseconds, rounded up: a wait never ends before its time.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    const DWORD wait = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
    return SleepConditionVariableSRW(Cv(m_cv), Srw(lock.mutex()->m_lock), wait, 0) != FALSE ||
           GetLastError() != ERROR_TIMEOUT;
}

void ConditionVariable::NotifyAll() { WakeAllConditionVariable(Cv(m_cv)); }

// A slim reader-writer lock allocates nothing and needs no destruction.
SharedMutex::SharedMutex() { InitializeSRWLock(Srw(m_lock)); }
SharedMutex::~SharedMutex() = default;
void SharedMutex::lock() { AcquireSRWLockExclusive(Srw(m_lock)); }
bool SharedMutex::try_lock() { return TryAcquireSRWLockExclusive(Srw(m_lock)) != FALSE; }
void SharedMutex::unlock() { ReleaseSRWLockExclusive(Srw(m_lock)); }
void SharedMutex::lock_shared() { AcquireSRWLockShared(Srw(m_lock)); }
bool SharedMutex::try_lock_shared() { return TryAcquireSRWLockShared(Srw(m_lock)) != FALSE; }
void SharedMutex::unlock_shared() { ReleaseSRWLockShared(Srw(m_lock)); }

static HBITMAP Gdi(ReaderBitmapHandle bitmap) { return reinterpret_cast<HBITMAP>(bitmap); }

bool BitmapSize(ReaderBitmapHandle bitmap, int *width, int *height) {
    BITMAP info{};
    if (bitmap == nullptr || GetObjectA(Gdi(bitmap), sizeof info, &info) == 0) return false;
    *width = info.bmWidth;
    *height = info.bmHeight;
    return true;
}

// A copy in the screen's colour format, made the way GDI copies a DDB: two
// memory DCs and a BitBlt. Every selection is restored before its DC goes.
ReaderBitmapHandle CopyBitmap(ReaderBitmapHandle bitmap) {
    int width = 0, height = 0;
    if (!BitmapSize(bitmap, &width, &height)) return nullptr;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return nullptr;
    HBITMAP copy = CreateCompatibleBitmap(screen, width, height);
    HDC source = copy ? CreateCompatibleDC(screen) : nullptr;
    HDC target = source ? CreateCompatibleDC(screen) : nullptr;
    if (target != nullptr) {
        HGDIOBJ oldSource = SelectObject(source, Gdi(bitmap));
        HGDIOBJ oldTarget = SelectObject(target, copy);
        BOOL copied = BitBlt(target, 0, 0, width, height, source, 0, 0, SRCCOPY);
        SelectObject(target, oldTarget);
        SelectObject(source, oldSource);
        if (!copied) {
            DeleteObject(copy);
            copy = nullptr;
        }
    } else if (copy != nullptr) {
        DeleteObject(copy);
        copy = nullptr;
    }
    if (target != nullptr) DeleteDC(target);
    if (source != nullptr) DeleteDC(source);
    ReleaseDC(nullptr, screen);
    return reinterpret_cast<ReaderBitmapHandle>(copy);
}

void DeleteBitmap(ReaderBitmapHandle bitmap) {
    if (bitmap != nullptr) DeleteObject(Gdi(bitmap));
}

}  // namespace platform
