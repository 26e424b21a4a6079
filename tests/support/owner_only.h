// Whether a file or folder is open to its owner alone: mode 0600 (0700 for
// a folder) natively; on Windows a DACL that allows the current user and no
// one else but the system.
#ifndef READER_DRAVIK_OWNER_ONLY_H
#define READER_DRAVIK_OWNER_ONLY_H

#include <string>

namespace testplat {

// False with what else is allowed in why.
bool OwnerOnly(const std::string &path, std::string &why);

}  // namespace testplat

#endif
