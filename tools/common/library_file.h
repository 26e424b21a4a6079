// What the console and the SDK spy both need from the system: loading a
// library by its full path with the reason when it fails (the console loads
// the module and the simulator, the spy the vendor's library), and paths.
// One file per target, chosen by CMake.
#ifndef READER_DRAVIK_LIBRARY_FILE_H
#define READER_DRAVIK_LIBRARY_FILE_H

#include <string>

namespace toolplat {

enum class Imports {
    AsTheModule,      // its imports found as the module's SDK finds them (LoadLibraryA)
    BesideTheLibrary  // its imports found in its own folder first (Windows)
};

// Null with a readable reason in error on failure (on Windows in the ANSI
// code page).
void *OpenLibrary(const std::string &path, Imports imports, std::string &error);
void *FindSymbol(void *library, const char *name);
void CloseLibrary(void *library);

// "/x" natively; "C:\x", "\\server\x" and "\x" on Windows.
bool IsAbsolutePath(const std::string &path);
// The current folder, without a trailing separator; "." when unknown.
std::string CurrentFolder();

}  // namespace toolplat

#endif
