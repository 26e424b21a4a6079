// Paths and files as the programs of tools/ take them and make them, on top
// of the module's own path layer (platform/paths.h): paths are UTF-8 on every
// target, and on Windows every call is a wide one. One file per target
// (file_paths_posix.cpp, file_paths_windows.cpp), chosen by CMake;
// file_paths.cpp holds what both share.
#ifndef READER_DRAVIK_FILE_PATHS_H
#define READER_DRAVIK_FILE_PATHS_H

#include <string>
#include <vector>

#include "platform/paths.h"

namespace toolplat {

extern const char kSeparator;

// The program's arguments, argv[0] included, in UTF-8 (on Windows from the
// wide command line: argv holds them in the ANSI code page).
std::vector<std::string> ProgramArguments(int argc, char **argv);

// This program's file, and its folder without a trailing separator (empty
// when it cannot be had).
std::string ProgramFile();
std::string ProgramFolder();
// "/x" natively; "C:\x", "\\server\x" and "\x" on Windows.
bool IsAbsolutePath(const std::string &path);
// The current folder, without a trailing separator; "." when unknown.
std::string CurrentFolder();
bool FileExists(const std::string &path);
// Creates a folder and the folders above it; true when it exists afterwards.
bool MakeFolders(const std::string &path);
// Names of the files and folders in folder.
std::vector<std::string> FileNamesIn(const std::string &folder);
// Writes a new file and never replaces one, nor writes through a link of
// that name: false with existed set when a file or link of that name is
// there. The file is its owner's alone natively (0600; on Windows it takes
// the folder's default ACL): photos and scenarios hold personal data.
bool WriteNewFile(const std::string &path, const std::vector<unsigned char> &bytes, bool &existed);
// Whether a file can be made in folder (one is made and removed); the
// system's reason when not.
bool CanCreateFileIn(const std::string &folder, std::string &error);

// The folder part of a path (empty without one, as for the module), and a
// path made absolute against the current folder.
std::string FolderOf(const std::string &path);
std::string Absolute(const std::string &path);

}  // namespace toolplat

#endif
