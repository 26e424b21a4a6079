// What a host program of the module needs from the operating system, one
// file per target (host_platform_posix.cpp, host_platform_windows.cpp),
// chosen by CMake.
#ifndef READER_HOST_PLATFORM_H
#define READER_HOST_PLATFORM_H

#include <string>
#include <vector>

#include "reader_dravik.h"

namespace host {

extern const char kSeparator;
extern const char kModuleFileName[];  // the module, as a host finds it
extern const char kSdkFileName[];     // the SDK the module loads from its folder

// Loads a library by full path; null with a readable reason on failure.
void *OpenLibrary(const std::string &path, std::string &error);
void *FindSymbol(void *library, const char *name);
void CloseLibrary(void *library);

// Folder of this program, without a trailing separator.
std::string ProgramFolder();
bool IsAbsolutePath(const std::string &path);
std::string CurrentFolder();
bool FileExists(const std::string &path);
// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &path);
// The folder part of a path ("." without one), and a path made absolute
// against the current folder.
std::string FolderOf(const std::string &path);
std::string Absolute(const std::string &path);

// A path as given to or made by this program (Windows: in the ANSI code
// page) as UTF-8, for showing it; natively unchanged.
std::string PathToUtf8(const std::string &path);
// The reader's texts (code page 936) as UTF-8; a byte that is no character
// of that code page becomes "?".
std::string Cp936ToUtf8(const std::string &bytes);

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

}  // namespace host

#endif
