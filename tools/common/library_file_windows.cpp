#include <windows.h>

#include "library_file.h"
#include "system_message.h"

namespace toolplat {

void *OpenLibrary(const std::string &path, Imports imports, std::string &error) {
    HMODULE library = imports == Imports::BesideTheLibrary
                          ? LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                          : LoadLibraryA(path.c_str());
    if (library == nullptr) error = SystemMessage(GetLastError());
    return reinterpret_cast<void *>(library);
}

void *FindSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace toolplat
