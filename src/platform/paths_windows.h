// Windows only: the UTF-8 paths of paths.h to and from the system's UTF-16,
// for the Windows-only code of the module's platform layer and of the
// programs. Pulls in no <windows.h> either.
#ifndef READER_DRAVIK_PATHS_WINDOWS_H
#define READER_DRAVIK_PATHS_WINDOWS_H

#include <string>

namespace platform {

std::wstring Utf16(const std::string &utf8);
std::string Utf8(const std::wstring &wide);
// A path as the wide calls take it: in UTF-16, and in the extended form
// ("\\?\C:\...", "\\?\UNC\server\...") when it is too long for a Windows
// path.
std::wstring WidePath(const std::string &path);
// The file of a loaded module (null: this program's), however long; empty
// when it cannot be had.
std::string ModuleFileName(void *module);
// A system error code as "error 126 (The specified module could not be
// found.)".
std::string SystemMessage(unsigned long code);

}  // namespace platform

#endif
