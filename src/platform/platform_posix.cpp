// Native (Linux) implementation of the platform layer.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {

const char kPathSeparator = '/';
const char kSdkFileName[] = "Lib160.so";

std::string ModulePath(void *instance) {
    Dl_info info{};
    if (instance == nullptr || dladdr(instance, &info) == 0 || info.dli_fname == nullptr) {
        return std::string();
    }
    std::string path(info.dli_fname);
    if (path.size() >= kMaxPath) path.resize(kMaxPath - 1);
    return path;
}

// The reader's texts come in code page 936, whatever the host's locale.
bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

void *LoadLibraryFile(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void *ResolveSymbol(void *library, const char *name) { return dlsym(library, name); }

void FreeLibrary(void *library) {
    if (library != nullptr) dlclose(library);
}

bool CurrentDirectory(char *buffer, std::size_t size) { return getcwd(buffer, size) != nullptr; }

bool DeleteFileAt(const char *path) { return unlink(path) == 0; }

static_assert(sizeof(pthread_rwlock_t) <= 64 && alignof(pthread_rwlock_t) <= 8, "SharedMutex storage");

static pthread_rwlock_t *Rwlock(unsigned char *storage) { return reinterpret_cast<pthread_rwlock_t *>(storage); }

SharedMutex::SharedMutex() { pthread_rwlock_init(Rwlock(m_lock), nullptr); }
SharedMutex::~SharedMutex() { pthread_rwlock_destroy(Rwlock(m_lock)); }
void SharedMutex::lock() { pthread_rwlock_wrlock(Rwlock(m_lock)); }
bool SharedMutex::try_lock() { return pthread_rwlock_trywrlock(Rwlock(m_lock)) == 0; }
void SharedMutex::unlock() { pthread_rwlock_unlock(Rwlock(m_lock)); }
void SharedMutex::lock_shared() { pthread_rwlock_rdlock(Rwlock(m_lock)); }
bool SharedMutex::try_lock_shared() { return pthread_rwlock_tryrdlock(Rwlock(m_lock)) == 0; }
void SharedMutex::unlock_shared() { pthread_rwlock_unlock(Rwlock(m_lock)); }

bool BitmapSize(ReaderBitmapHandle bitmap, int *width, int *height) {
    if (bitmap == nullptr) return false;
    *width = bitmap->width;
    *height = bitmap->height;
    return true;
}

ReaderBitmapHandle CopyBitmap(ReaderBitmapHandle bitmap) {
    if (bitmap == nullptr || bitmap->height < 0 || bitmap->stride < 0) return nullptr;
    const std::size_t pixels = static_cast<std::size_t>(bitmap->stride) * bitmap->height;
    auto *copy = static_cast<ReaderBitmap *>(std::malloc(sizeof(ReaderBitmap) + pixels));
    if (copy == nullptr) return nullptr;
    *copy = *bitmap;
    copy->bits = reinterpret_cast<unsigned char *>(copy + 1);
    if (pixels != 0) std::memcpy(copy->bits, bitmap->bits, pixels);
    return copy;
}

void DeleteBitmap(ReaderBitmapHandle bitmap) { std::free(bitmap); }

}  // namespace platform
