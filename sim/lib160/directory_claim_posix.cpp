// The claim is a listening socket in the abstract namespace, named after the
// directory's device and inode: the system removes it with the process, and
// its peer credentials tell whose it is.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "directory_claim_system.h"

namespace sim {
namespace {

bool ClaimAddress(sockaddr_un &address, socklen_t &length) {
    struct stat directory {};
    if (stat(".", &directory) != 0) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace.
    const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "lib160-sim-%llx-%llx",
                                static_cast<unsigned long long>(directory.st_dev),
                                static_cast<unsigned long long>(directory.st_ino));
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return true;
}

// The process that holds the claim, or 0 when it cannot be told.
pid_t Holder(const sockaddr_un &address, socklen_t length) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    pid_t pid = 0;
    if (connect(probe, reinterpret_cast<const sockaddr *>(&address), length) == 0) {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        if (getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) pid = credentials.pid;
    }
    close(probe);
    return pid;
}

}  // namespace

Claim TakeClaim(ClaimHandle &held, std::string &why) {
    sockaddr_un address;
    socklen_t length;
    if (!ClaimAddress(address, length)) return Claim::Untaken;
    const int claim = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (claim < 0) return Claim::Untaken;
    if (bind(claim, reinterpret_cast<const sockaddr *>(&address), length) == 0 && listen(claim, 8) == 0) {
        held = claim;
        return Claim::Taken;
    }
    const int error = errno;
    close(claim);
    if (error != EADDRINUSE) return Claim::Untaken;
    const pid_t holder = Holder(address, length);
    if (holder == getpid()) return Claim::Untaken;  // another copy of the simulated reader in this process
    why = "another process" + (holder > 0 ? " (" + std::to_string(holder) + ")" : std::string()) +
          " drives a simulated reader in this directory";
    return Claim::Refused;
}

void DropClaim(ClaimHandle claim) { close(static_cast<int>(claim)); }

}  // namespace sim
