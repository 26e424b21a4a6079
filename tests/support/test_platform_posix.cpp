/*
 * Carries out the tests' system calls on a POSIX target with /proc: the dynamic loader for
 * libraries, setenv for variables, mkfifo for pipes.
 */
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "test_platform.h"

namespace testplat {

std::string ExeDir() {
    char path[PATH_MAX] = {};
    // readlink adds no terminator and returns -1 on failure, so the text is cut by n; a failure
    // gives an empty folder.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string p(path, n > 0 ? n : 0);
    return p.substr(0, p.rfind('/'));
}
char Separator() { return '/'; }
const char *ModuleFileName() { return "libreader_dravik.so"; }
const char *SdkFileName() { return "Lib160.so"; }
const char *KxFileName() { return "libkx.so"; }
void *Load(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void *Symbol(void *library, const char *name) { return dlsym(library, name); }
void Unload(void *library) { dlclose(library); }
bool IsLoaded(const std::string &path) {
    // RTLD_NOLOAD loads nothing, but a handle it returns counts as one more reference, which
    // dlclose must give back or a later Unload would leave the library loaded.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return false;
    dlclose(h);
    return true;
}
void SetEnv(const char *name, const char *value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
}
std::filesystem::path Extended(const std::filesystem::path &path) { return path; }
void RemoveAll(const std::filesystem::path &path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
bool MakePipe(const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; }

bool MakeFifo(const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace testplat
