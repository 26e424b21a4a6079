#include <dlfcn.h>

#include "library_file.h"

namespace toolplat {

void *OpenLibrary(const std::string &path, Imports, std::string &error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
    }
    return library;
}

void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }

void CloseLibrary(void *library) { dlclose(library); }

}  // namespace toolplat
