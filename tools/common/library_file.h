// Loading a library by its full path with the reason when it fails: the
// console and the viewer load the module and the simulator, the spy the
// vendor's library. One file per target, chosen by CMake.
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

}  // namespace toolplat

#endif
