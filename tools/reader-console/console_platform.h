// What the console needs from the terminal, one file per target
// (console_platform_posix.cpp, console_platform_windows.cpp), chosen by CMake;
// the rest comes from the host library (tools/reader-host) and tools/common.
#ifndef READER_CONSOLE_PLATFORM_H
#define READER_CONSOLE_PLATFORM_H

#include <atomic>
#include <cstdio>
#include <string>

#include "host_platform.h"

namespace console {

using namespace host;  // the console is one of the host library's programs

// Where else the system's loader finds kx for a host, if anywhere, for the
// deployment check's advice.
extern const char kKxElsewhere[];

// Whether the system's loader finds a library of this name among the
// system's own (Windows: the system folder, or an API set).
bool IsSystemLibrary(const std::string &name);

// Whether this user can remove the entry path from folder (a sticky folder
// lets only the owners do it).
bool EntryRemovable(const std::string &folder, const std::string &path);

// The code page this process shows texts in, against the reader's 936.
struct CodePage {
    std::string description;   // "the ANSI code page is 1252"
    bool is936 = false;
    std::string howToConvert;  // the call that turns the reader's texts into this process's
};
CodePage ProcessCodePage();

// Makes the terminal show UTF-8; call once before any output.
void PrepareOutput();
// Writes UTF-8 text to stdout or stderr as the terminal shows it.
void WriteText(std::FILE *stream, const std::string &utf8);

// Ctrl-C (Ctrl-Break, the console window closing) sets the flag instead of
// ending the process, so that the reader can be shut down.
void CatchInterrupt(std::atomic<bool> &interrupted);

}  // namespace console

#endif
