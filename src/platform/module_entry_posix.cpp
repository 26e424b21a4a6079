// The shared object's load and unload hooks: they only record the instance
// handle (the base address of this object) and the path it was loaded from.
#include <dlfcn.h>

#include "platform/module_path_posix.h"
#include "platform/platform.h"

namespace {

__attribute__((constructor)) void AttachModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&AttachModule), &info) == 0) return;
    platform::g_hModule = info.dli_fbase;
    platform::RememberModulePath(info.dli_fname);
}

__attribute__((destructor)) void DetachModule() {
    platform::g_hModule = nullptr;
    platform::ForgetModulePath();
}

}  // namespace
