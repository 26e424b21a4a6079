// The simulated reader writes zp.bmp into the current directory, as the real
// one does, so two processes whose readers are open in one directory hand
// each other their photos. An open simulated reader claims its directory,
// and a reader of another process in the same directory refuses to open.
#ifndef READER_DRAVIK_DIRECTORY_CLAIM_H
#define READER_DRAVIK_DIRECTORY_CLAIM_H

#include <string>

namespace sim {

// Claims the current directory for this process until Release; several
// simulated readers of one process may share it. False, with the reason in
// why, when another process holds it.
bool ClaimCurrentDirectory(std::string &why);
void ReleaseCurrentDirectory();

}  // namespace sim

#endif
