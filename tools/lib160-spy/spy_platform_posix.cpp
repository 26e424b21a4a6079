// The spy's platform part on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "spy_platform.h"

namespace spyplat {

const char kVendorFileName[] = "Lib160.vendor.so";

namespace {
void Anchor() {}
}  // namespace

std::string OwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&Anchor), &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

void PinSelf() {
    const std::string self = OwnPath();
    // Promotes the loaded spy to one that dlclose never unloads.
    if (!self.empty()) dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool Environment(const char *name, std::string &value) {
    const char *v = std::getenv(name);
    if (v == nullptr) return false;
    value = v;
    return true;
}

bool MakeFolder(const std::string &path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bytes.clear();
    if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return n == 0;
}

OwnerOnlyFile::~OwnerOnlyFile() {
    if (m_handle != kClosed) close(static_cast<int>(m_handle));
}

bool OwnerOnlyFile::Create(const std::string &path) {
    // O_EXCL: never an existing file, nor one a link points to.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);  // whatever the umask left
    m_handle = fd;
    return true;
}

bool OwnerOnlyFile::Append(const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(static_cast<int>(m_handle), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

unsigned long ThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

Stamp Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char compact[32], readable[32];
    std::strftime(compact, sizeof compact, "%Y%m%d-%H%M%S", &local);
    std::strftime(readable, sizeof readable, "%Y-%m-%d %H:%M:%S", &local);
    return Stamp{compact, readable};
}

}  // namespace spyplat
