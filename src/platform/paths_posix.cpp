// Native (Linux) implementation of paths.h: paths are the bytes the system
// takes.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/paths.h"

namespace platform {

const char kPathSeparator = '/';
const char kLibrarySuffix[] = ".so";

bool IsAbsolutePath(const std::string &path) { return !path.empty() && path[0] == '/'; }

std::string CurrentDirectory() {
    // getcwd(nullptr, 0) allocates what the path needs, however long.
    const std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
    return path ? std::string(path.get()) : std::string();
}

std::string ProgramFile() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    return n > 0 && static_cast<std::size_t>(n) < path.size() ? path.substr(0, static_cast<std::size_t>(n))
                                                               : std::string();
}

std::string LibraryFileOf(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return std::string();
    const std::unique_ptr<char, decltype(&std::free)> full(realpath(info.dli_fname, nullptr), &std::free);
    return full ? std::string(full.get()) : std::string(info.dli_fname);
}

FileStamp StampOf(const std::string &path) {
    struct stat info {};
    FileStamp stamp;
    if (lstat(path.c_str(), &info) != 0) return stamp;
    stamp.kind = S_ISREG(info.st_mode)   ? EntryKind::File
                 : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                         : EntryKind::Other;
    stamp.size = static_cast<long long>(info.st_size);
    stamp.written = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return stamp;  // readOnly stays false: whether a file goes is its folder's to say
}

bool IsFolder(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool RemoveEntry(const std::string &path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    // unlink removes a link itself; rmdir only an empty folder.
    return (S_ISDIR(info.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str())) == 0;
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
    // O_NONBLOCK: a pipe opens at once, and is then refused as no file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes.clear();
    if (ok && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    ssize_t n = 0;
    while (ok && ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok && n == 0;
}

// The libraries a shared object needs are found through its own run path
// ($ORIGIN for its folder), as the system's loader does it.
void *LoadLibraryFile(const std::string &path, std::string *error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : "dlopen failed";
    }
    return library;
}

void *ResolveSymbol(void *library, const char *name) { return dlsym(library, name); }

void FreeLibrary(void *library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace platform
