// Win32 implementation of the platform layer.
#include <windows.h>

#include "platform/platform.h"

namespace platform {

const char kPathSeparator = '\\';
const char kSdkFileName[] = "Lib160.dll";

std::string ModulePath(void *instance) {
    char path[kMaxPath] = {};
    DWORD n = GetModuleFileNameA(static_cast<HMODULE>(instance), path, kMaxPath);
    if (n == 0 || n >= kMaxPath) return std::string();
    return std::string(path, n);
}

bool IsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

void *LoadLibraryFile(const std::string &path) {
    return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
}

void *ResolveSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(void *library) {
    if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

bool CurrentDirectory(char *buffer, std::size_t size) {
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
    return n != 0 && n < size;
}

bool DeleteFileAt(const char *path) { return DeleteFileA(path) != FALSE; }

static_assert(sizeof(SRWLOCK) <= 64 && alignof(SRWLOCK) <= 8, "SharedMutex storage");

static PSRWLOCK Srw(unsigned char *storage) { return reinterpret_cast<PSRWLOCK>(storage); }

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
