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
extern const char kKxFileName[];      // the image and log library the module imports
extern const char kKxElsewhere[];     // where else the loader finds it for a host, if anywhere

// Loads a library by full path; null with a readable reason on failure.
void *OpenLibrary(const std::string &path, std::string &error);
void *FindSymbol(void *library, const char *name);
void CloseLibrary(void *library);

// Folder of this program, without a trailing separator, and its file.
std::string ProgramFolder();
std::string ProgramFile();
bool IsAbsolutePath(const std::string &path);
std::string CurrentFolder();
bool FileExists(const std::string &path);
// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &path);
// Names of the files and folders in folder.
std::vector<std::string> FileNamesIn(const std::string &folder);
// Writes a new file and never replaces one: false with existed set when a
// file of that name is there.
bool WriteNewFile(const std::string &path, const std::vector<unsigned char> &bytes, bool &existed);
// Whether a file can be made in folder (one is made and removed); the
// system's reason when not.
bool CanCreateFileIn(const std::string &folder, std::string &error);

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
// A path as given to or made by this program (Windows: in the ANSI code
// page) as UTF-8, for showing it; natively unchanged.
std::string PathToUtf8(const std::string &path);
// The reader's texts (code page 936) as UTF-8; a byte that is no character
// of that code page becomes "?".
std::string Cp936ToUtf8(const std::string &bytes);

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
