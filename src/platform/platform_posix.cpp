// Native (Linux) implementation of the platform layer.
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/module_path_posix.h"
#include "platform/platform.h"

namespace platform {

void *g_hModule = nullptr;

namespace {
// Filled on load, before any export can run; a plain array, so that it is
// ready whichever load hook runs first.
char s_modulePath[PATH_MAX];
}  // namespace

void RememberModulePath(const char *loadedAs) {
    if (loadedAs == nullptr || realpath(loadedAs, s_modulePath) == nullptr) s_modulePath[0] = '\0';
}

void ForgetModulePath() { s_modulePath[0] = '\0'; }

// The loader keeps the name a library was opened by, relative or not; the
// path taken on load is the one that names this module's folder.
std::string ModulePath(void *instance) {
    if (instance == nullptr || instance != g_hModule) return std::string();
    return s_modulePath;
}

// The reader's texts come in code page 936, whatever the host's locale.
bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t fits the thread's slot");

ThreadId CurrentThreadId() { return static_cast<ThreadId>(pthread_self()); }

struct Thread::Launch {
    // Runs the body and hands back the module reference to drop.
    static void *Run(Thread *thread) {
        void *module = thread->m_module;
        thread->m_body(thread->m_arg);
        return module;
    }
};

}  // namespace platform

// There is no dlclose-and-exit, so the thread's entry point is a few
// instructions that call the body and then jump to dlclose with the stack as
// the thread library left it: dlclose returns to the thread library, never
// into this module, which it may just have unmapped.
extern "C" __attribute__((visibility("hidden"))) void *reader_thread_body(void *self) {
    return platform::Thread::Launch::Run(static_cast<platform::Thread *>(self));
}
extern "C" void *reader_thread_entry(void *self);
asm(R"(
    .text
    .p2align 4
    .globl reader_thread_entry
    .hidden reader_thread_entry
    .type reader_thread_entry, @function
reader_thread_entry:
    .cfi_startproc
    subq $8, %rsp
    .cfi_def_cfa_offset 16
    call reader_thread_body
    addq $8, %rsp
    .cfi_def_cfa_offset 8
    testq %rax, %rax
    jz 1f
    movq %rax, %rdi
    jmp *dlclose@GOTPCREL(%rip)
1:
    ret
    .cfi_endproc
    .size reader_thread_entry, .-reader_thread_entry
)");

namespace platform {

// A counted reference to the module that holds this code, by the name the
// loader keeps for it: dlopen finds a loaded object by that name without the
// file, which a package upgrade may have replaced (a new inode) and which a
// relative name may no longer reach from the current directory.
static void *ReferenceThisModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&reader_thread_entry), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0') {
        return nullptr;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

bool Thread::Start(Body body, void *arg) {
    m_body = body;
    m_arg = arg;
    // Dropped by the thread at its end.
    m_module = ReferenceThisModule();
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &reader_thread_entry, this) != 0) {
        if (m_module != nullptr) dlclose(m_module);
        m_module = nullptr;
        return false;
    }
    m_native = static_cast<std::uintptr_t>(thread);
    return true;
}

void Thread::Join() {
    if (m_native == 0) return;
    pthread_join(static_cast<pthread_t>(m_native), nullptr);
    m_native = 0;
}

static_assert(sizeof(pthread_rwlock_t) <= 64 && alignof(pthread_rwlock_t) <= 8, "SharedMutex storage");
static_assert(sizeof(pthread_mutex_t) <= 48 && alignof(pthread_mutex_t) <= 8, "Mutex storage");
static_assert(sizeof(pthread_cond_t) <= 48 && alignof(pthread_cond_t) <= 8, "ConditionVariable storage");

static pthread_mutex_t *PthreadMutex(unsigned char *storage) { return reinterpret_cast<pthread_mutex_t *>(storage); }
static pthread_cond_t *PthreadCond(unsigned char *storage) { return reinterpret_cast<pthread_cond_t *>(storage); }

Mutex::Mutex() { pthread_mutex_init(PthreadMutex(m_lock), nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(PthreadMutex(m_lock)); }
void Mutex::lock() { pthread_mutex_lock(PthreadMutex(m_lock)); }
bool Mutex::try_lock() { return pthread_mutex_trylock(PthreadMutex(m_lock)) == 0; }
void Mutex::unlock() { pthread_mutex_unlock(PthreadMutex(m_lock)); }

// On the monotonic clock, so that a change of the wall clock never stretches
// or cuts a wait.
ConditionVariable::ConditionVariable() {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(PthreadCond(m_cv), &attributes);
    pthread_condattr_destroy(&attributes);
}
ConditionVariable::~ConditionVariable() { pthread_cond_destroy(PthreadCond(m_cv)); }

void ConditionVariable::Wait(std::unique_lock<Mutex> &lock) {
    pthread_cond_wait(PthreadCond(m_cv), PthreadMutex(lock.mutex()->m_lock));
}

bool ConditionVariable::WaitFor(std::unique_lock<Mutex> &lock, std::chrono::nanoseconds timeout) {
    if (timeout.count() <= 0) return false;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const long long ns = until.tv_nsec + timeout.count() % 1000000000LL;
    until.tv_sec += static_cast<time_t>(timeout.count() / 1000000000LL + ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return pthread_cond_timedwait(PthreadCond(m_cv), PthreadMutex(lock.mutex()->m_lock), &until) != ETIMEDOUT;
}

void ConditionVariable::NotifyAll() { pthread_cond_broadcast(PthreadCond(m_cv)); }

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
