// Paths, files and libraries as the system names them, for the module, the
// programs of tools/ and the SDK spy alike. A path is UTF-8 text in a
// std::string on every target. On Windows every function here hands it to
// the system's wide calls as UTF-16, in the extended form ("\\?\C:\...") when
// it is too long for a Windows path, and turns what the system answers into
// UTF-8: nothing goes through the ANSI code page, which may lack the
// characters of a folder's name or map them by best fit to another folder's.
// One file per target (paths_windows.cpp, paths_posix.cpp); paths.cpp holds
// what both share. Nothing here pulls in <windows.h>.
#ifndef READER_DRAVIK_PATHS_H
#define READER_DRAVIK_PATHS_H

#include <string>

namespace platform {

// The separator this target's system gives in paths, and the file name
// suffix of a shared library.
extern const char kPathSeparator;
extern const char kLibrarySuffix[];

// The part of path before its last separator ('\' or '/' on Windows, '/'
// natively), without it; empty when there is none. No byte of a name in
// UTF-8 can be taken for a separator.
std::string FolderOf(const std::string &path);
// The part after it: the file's own name.
std::string NameOf(const std::string &path);
// folder, the separator, name.
std::string JoinPath(const std::string &folder, const std::string &name);
// "/x" natively; "C:\x", "\\server\x" and "\x" on Windows.
bool IsAbsolutePath(const std::string &path);
// The current directory, however long; empty when it cannot be had.
std::string CurrentDirectory();
// path taken from the current directory when it is relative.
std::string AbsolutePath(const std::string &path);

// The full path of this program's own file, however long; empty when it
// cannot be had.
std::string ProgramFile();
// The full path of the loaded library (or program) that holds address;
// empty when it cannot be had.
std::string LibraryFileOf(const void *address);

// What a directory entry is, never following a link: a file, a folder, or
// something else (a link, a pipe, a device).
enum class EntryKind { None, File, Folder, Other };
// An entry's kind, size and last-write time (in the system's own units):
// enough to tell whether someone wrote it in between. readOnly: a file the
// system keeps anyone from writing or deleting (Windows' attribute).
struct FileStamp {
    EntryKind kind = EntryKind::None;
    long long size = 0;
    long long written = 0;
    bool readOnly = false;
    bool Exists() const { return kind != EntryKind::None; }
    bool operator==(const FileStamp &o) const {
        return kind == o.kind && size == o.size && written == o.written && readOnly == o.readOnly;
    }
};
FileStamp StampOf(const std::string &path);
// True when path names a folder (following a link).
bool IsFolder(const std::string &path);
// True when path names anything (following a link).
bool Exists(const std::string &path);
// Removes the entry itself: a file, a link (never what it points to), a
// pipe, or a folder that is empty. False when nothing is removed.
bool RemoveEntry(const std::string &path);

// Reads a whole regular file into bytes; false for anything else (a folder,
// a pipe: never a wait) or when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &bytes);

// Loads a library by path, however long, so that the libraries it imports
// are looked for first in its own folder, then where the system keeps its
// own (on Windows also the program's folder), never in the current
// directory. Null on failure, with the system's reason in error when it is
// given. Unload with FreeLibrary.
void *LoadLibraryFile(const std::string &path, std::string *error = nullptr);
// Address of an exported name in a loaded library, or null.
void *ResolveSymbol(void *library, const char *name);
void FreeLibrary(void *library);

}  // namespace platform

#endif
