// Windows only: texts between code pages and UTF-16, for the host library
// and the Windows-only programs.
#ifndef READER_HOST_WINDOWS_TEXT_H
#define READER_HOST_WINDOWS_TEXT_H

#include <windows.h>

#include <string>

namespace host {

std::wstring Wide(UINT codePage, const std::string &text);
std::string Narrow(UINT codePage, const std::wstring &wide);

}  // namespace host

#endif
