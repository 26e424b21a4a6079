// What the console needs from the operating system, one file per target
// (console_platform_posix.cpp, console_platform_windows.cpp), chosen by CMake.
#ifndef READER_CONSOLE_PLATFORM_H
#define READER_CONSOLE_PLATFORM_H

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "reader_dravik.h"

namespace console {

extern const char kSeparator;
extern const char kModuleFileName[];  // the module, as a host finds it
extern const char kSdkFileName[];     // the SDK the module loads from its folder

// Folder of this program, without a trailing separator.
std::string ProgramFolder();
bool FileExists(const std::string &path);
// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &path);

// Makes the terminal show UTF-8; call once before any output.
void PrepareOutput();
// Writes UTF-8 text to stdout or stderr as the terminal shows it.
void WriteText(std::FILE *stream, const std::string &utf8);
// A path as given to or made by this program (Windows: in the ANSI code
// page) as UTF-8, for showing it; natively unchanged.
std::string PathToUtf8(const std::string &path);

// Ctrl-C (Ctrl-Break, the console window closing) sets the flag instead of
// ending the process, so that the reader can be shut down.
void CatchInterrupt(std::atomic<bool> &interrupted);

// A photo as 24-bit rows, top row first, blue-green-red, each row padded to
// a multiple of four bytes.
struct PhotoPixels {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<unsigned char> rows;
};
bool ReadPhoto(ReaderBitmapHandle photo, PhotoPixels &out, std::string &error);
// The caller's copy of the photo goes back: DeleteObject on Windows, free() natively.
void DeletePhoto(ReaderBitmapHandle photo);

}  // namespace console

#endif
