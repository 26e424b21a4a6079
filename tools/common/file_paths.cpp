/*
 * Hands the shared path functions on to the module's platform layer, so that tools and module
 * treat paths alike; only CurrentFolder adds a rule, a usable fallback for an unknown folder.
 */
#include "file_paths.h"

namespace toolplat {

std::string ProgramFile() { return platform::ProgramFile(); }

std::string ProgramFolder() { return FolderOf(ProgramFile()); }

bool IsAbsolutePath(const std::string &path) { return platform::IsAbsolutePath(path); }

std::string CurrentFolder() {
    const std::string current = platform::CurrentDirectory();
    return current.empty() ? std::string(".") : current;
}

bool FileExists(const std::string &path) { return platform::Exists(path); }

std::string FolderOf(const std::string &path) { return platform::FolderOf(path); }

std::string Absolute(const std::string &path) { return platform::AbsolutePath(path); }

}  // namespace toolplat
