/*
 * Carries out the tests' system calls on Windows: narrow calls for modules and variables, wide
 * ones for folder removal. RemoveAll brings a path to its extended form once, and RemoveTree then
 * works down from it, so that deep entries keep the prefix.
 */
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
    // _putenv removes a variable when nothing follows the "=", so a null value and an empty one
    // both unset it.
    std::string entry = std::string(name) + "=" + (value != nullptr ? value : "");
    _putenv(entry.c_str());
}
std::filesystem::path Extended(const std::filesystem::path &path) {
    return std::filesystem::path(L"\\\\?\\" + path.wstring());
}
// The wide calls on the extended form, one entry at a time.
static void RemoveTree(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // DeleteFileW refuses a read-only file, so its attributes are reset first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Following "." or ".." would recurse into the same folder or climb out of it.
            if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Works only on an empty folder, hence after the children and after the search handle is
    // closed.
    RemoveDirectoryW(path.c_str());
}
void RemoveAll(const std::filesystem::path &path) {
    std::wstring wide = path.wstring();
    // Windows does not turn "/" into a separator in an extended path, and the prefix test below
    // needs backslashes too.
    for (auto &c : wide) c = c == L'/' ? L'\\' : c;
    RemoveTree(wide.compare(0, 4, L"\\\\?\\") == 0 ? wide : Extended(std::filesystem::absolute(path)).wstring());
}
bool MakePipe(const std::string &) { return false; }

bool MakeFifo(const std::string &) { return false; }

}  // namespace testplat
