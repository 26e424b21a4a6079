// Code page 936, the reader's texts, to and from UTF-8: for the simulated
// reader's scenarios, the console's output and the SDK spy's trace. One file
// per target (cp936_posix.cpp with iconv, cp936_windows.cpp with the system's
// tables), chosen by CMake.
#ifndef READER_DRAVIK_CP936_H
#define READER_DRAVIK_CP936_H

#include <string>

namespace cp936 {

// UTF-8 text as code page 936; false when the text is not UTF-8 or holds a
// character that code page has not.
bool FromUtf8(const std::string &utf8, std::string &out);

// Code page 936 bytes as UTF-8; a byte that starts no character of that
// code page becomes "?" (on Windows the system's replacement character).
std::string ToUtf8(const std::string &bytes);

}  // namespace cp936

#endif
