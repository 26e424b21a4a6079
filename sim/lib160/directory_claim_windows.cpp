// The claim is a named shared memory block of four bytes, named after the
// directory's full path, holding the claiming process's id: the system
// removes it with the last handle, and so with the process.
#include <windows.h>

#include <cctype>
#include <cstdio>

#include "directory_claim_system.h"

namespace sim {
namespace {

// Local\lib160-sim-<hash of the directory's full path, any case>.
bool ClaimName(char (&name)[64]) {
    char directory[MAX_PATH];
    const DWORD n = GetFullPathNameA(".", MAX_PATH, directory, nullptr);
    if (n == 0 || n >= MAX_PATH) return false;
    unsigned long long hash = 14695981039346656037ULL;  // FNV-1a
    for (DWORD i = 0; i < n; ++i) {
        hash ^= static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(directory[i])));
        hash *= 1099511628211ULL;
    }
    std::snprintf(name, sizeof name, "Local\\lib160-sim-%016llx", hash);
    return true;
}

}  // namespace

Claim TakeClaim(ClaimHandle &held, std::string &why) {
    char name[64];
    if (!ClaimName(name)) return Claim::Untaken;
    HANDLE claim = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
    if (claim == nullptr) return Claim::Untaken;
    auto *owner = static_cast<volatile LONG *>(MapViewOfFile(claim, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)));
    if (owner == nullptr) {
        CloseHandle(claim);
        return Claim::Untaken;
    }
    const LONG self = static_cast<LONG>(GetCurrentProcessId());
    const LONG previous = InterlockedCompareExchange(owner, self, 0);
    const LONG holder = previous == 0 ? self : previous;
    UnmapViewOfFile(const_cast<LONG *>(owner));
    if (holder != self && holder != 0) {
        CloseHandle(claim);
        why = "another process (" + std::to_string(holder) + ") drives a simulated reader in this directory";
        return Claim::Refused;
    }
    held = reinterpret_cast<ClaimHandle>(claim);
    return Claim::Taken;
}

void DropClaim(ClaimHandle claim) { CloseHandle(reinterpret_cast<HANDLE>(claim)); }

}  // namespace sim
