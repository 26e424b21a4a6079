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

#include "platform/paths.h"
#include "spy_platform.h"

namespace spyplat {

const char kVendorFileName[] = "Lib160.vendor.so";

namespace {
void Anchor() {}
}  // namespace

std::string OwnPath() { return platform::LibraryFileOf(reinterpret_cast<const void *>(&Anchor)); }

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
