// Paths as the programs of tools/ take them and make them. One file per
// target (file_paths_posix.cpp, file_paths_windows.cpp), chosen by CMake;
// file_paths.cpp holds what both share.
#ifndef READER_DRAVIK_FILE_PATHS_H
#define READER_DRAVIK_FILE_PATHS_H

#include <string>

namespace toolplat {

extern const char kSeparator;

// Folder of this program, without a trailing separator.
std::string ProgramFolder();
// "/x" natively; "C:\x", "\\server\x" and "\x" on Windows.
bool IsAbsolutePath(const std::string &path);
// The current folder, without a trailing separator; "." when unknown.
std::string CurrentFolder();
bool FileExists(const std::string &path);
// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &path);

// The folder part of a path ("." without one), and a path made absolute
// against the current folder.
std::string FolderOf(const std::string &path);
std::string Absolute(const std::string &path);

}  // namespace toolplat

#endif
