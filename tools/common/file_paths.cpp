#include "file_paths.h"

namespace toolplat {

std::string ProgramFolder() { return FolderOf(ProgramFile()); }

std::string FolderOf(const std::string &path) {
    const size_t cut = path.find_last_of(kSeparator == '/' ? "/" : "/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

std::string Absolute(const std::string &path) {
    return IsAbsolutePath(path) ? path : CurrentFolder() + kSeparator + path;
}

}  // namespace toolplat
