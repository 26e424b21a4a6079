// Windows only: a system error code as "error 126 (The specified module could
// not be found.)", in the ANSI code page, for the loader and the files.
#ifndef READER_DRAVIK_SYSTEM_MESSAGE_H
#define READER_DRAVIK_SYSTEM_MESSAGE_H

#include <string>

namespace toolplat {

std::string SystemMessage(unsigned long code);  // a DWORD from GetLastError

}  // namespace toolplat

#endif
