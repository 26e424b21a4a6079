#include "directory_claim.h"

#include <mutex>

#include "directory_claim_system.h"
#include "process_end.h"

namespace sim {
namespace {

// One claim for all the simulated readers of this library, counted.
std::mutex g_mutex;
ClaimHandle g_claim = 0;  // guarded by g_mutex, held while g_users > 0
int g_users = 0;

// A reader that is unloaded while open (one without DelDev) gives its claim
// back with the library. At a process end the system drops it, and g_mutex
// may be held by a thread that is gone.
struct ReleaseAtUnload {
    ~ReleaseAtUnload() {
        if (ProcessEnding()) return;
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_users > 0) DropClaim(g_claim);
        g_users = 0;
    }
} g_releaseAtUnload;

}  // namespace

bool ClaimCurrentDirectory(std::string &why) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users > 0) {
        ++g_users;
        return true;
    }
    switch (TakeClaim(g_claim, why)) {
    case Claim::Taken: g_users = 1; return true;
    case Claim::Untaken: return true;
    case Claim::Refused: break;
    }
    return false;
}

void ReleaseCurrentDirectory() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_users == 0 || --g_users > 0) return;
    DropClaim(g_claim);
}

}  // namespace sim
