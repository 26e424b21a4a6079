// What each system provides for directory_claim.cpp: taking the current
// directory's claim for this process, and giving it back.
#ifndef READER_DRAVIK_DIRECTORY_CLAIM_SYSTEM_H
#define READER_DRAVIK_DIRECTORY_CLAIM_SYSTEM_H

#include <cstdint>
#include <string>

namespace sim {

using ClaimHandle = std::intptr_t;  // a socket natively, a mapping's HANDLE on Windows

enum class Claim {
    Taken,      // claim holds it until DropClaim
    Untaken,    // nothing to claim (no directory, no system object): the reader opens unclaimed
    Refused,    // another process holds it; why says which
};

Claim TakeClaim(ClaimHandle &claim, std::string &why);
void DropClaim(ClaimHandle claim);

}  // namespace sim

#endif
