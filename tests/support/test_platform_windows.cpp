#include <windows.h>

#include <cstdlib>
#include <string>

#include "test_platform.h"

namespace testplat {

std::string ExeDir() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.rfind('\\'));
}
char Separator() { return '\\'; }
const char *ModuleFileName() { return "reader_dravik.dll"; }
const char *SdkFileName() { return "Lib160.dll"; }
const char *KxFileName() { return "kx.dll"; }
void *Load(const std::string &path) { return reinterpret_cast<void *>(LoadLibraryA(path.c_str())); }
void *Symbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void Unload(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }
bool IsLoaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }
// _putenv updates the C runtime's copy too, which getenv reads.
void SetEnv(const char *name, const char *value) {
    std::string entry = std::string(name) + "=" + (value != nullptr ? value : "");
    _putenv(entry.c_str());
}

bool MakeFifo(const std::string &) { return false; }

}  // namespace testplat
