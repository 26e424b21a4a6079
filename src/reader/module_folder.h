#ifndef READER_DRAVIK_MODULE_FOLDER_H
#define READER_DRAVIK_MODULE_FOLDER_H

#include <string>

namespace reader {

using LeadByteTest = bool (*)(unsigned char);

// The part of path before its last separator, separator excluded; empty when
// there is none. The search steps over double-byte characters, so a second
// byte equal to the separator is never taken for one.
std::string ModuleFolder(const std::string &path, char separator, LeadByteTest isLeadByte);

}  // namespace reader

#endif
