// The shared object's load and unload hooks: they only record the instance
// handle, the base address of this object (dladdr finds its path from it).
#include <dlfcn.h>

#include "reader/reader_globals.h"

namespace {

__attribute__((constructor)) void AttachModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&AttachModule), &info) != 0) reader::OnModuleAttach(info.dli_fbase);
}

__attribute__((destructor)) void DetachModule() { reader::OnModuleDetach(); }

}  // namespace
