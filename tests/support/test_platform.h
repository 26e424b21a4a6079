// What tests need from the operating system beyond the standard library:
// loading a copy of the module by path, and finding the test's own folder.
#ifndef READER_DRAVIK_TEST_PLATFORM_H
#define READER_DRAVIK_TEST_PLATFORM_H

#include <filesystem>
#include <string>

namespace testplat {

// Folder of the running test executable, with the platform's separator.
std::string ExeDir();
char Separator();
// File names of the module, the SDK and kx on this target.
const char *ModuleFileName();
const char *SdkFileName();
const char *KxFileName();

void *Load(const std::string &path);
void *Symbol(void *library, const char *name);
void Unload(void *library);
// True while a library with this full path is loaded in the process.
bool IsLoaded(const std::string &path);

void SetEnv(const char *name, const char *value);  // value null: unset
// Makes a named pipe (a FIFO); false where the system has none by path.
bool MakeFifo(const std::string &path);

// path as std::filesystem must be given it for any length: on Windows the
// extended form ("\\?\C:\...") of an absolute path, natively path itself.
std::filesystem::path Extended(const std::filesystem::path &path);

// Removes a folder and all it holds, however long its path (std::filesystem
// cannot on Windows); what cannot be removed stays.
void RemoveAll(const std::filesystem::path &path);

// Makes a named pipe (a FIFO) at path; false where the system has none in
// its folders (Windows).
bool MakePipe(const std::string &path);

}  // namespace testplat

#endif
