// What both targets share of paths.h: the parts of a path.
#include "platform/paths.h"

namespace platform {
namespace {

// Windows takes both separators; a POSIX name may hold a backslash.
const char *Separators() { return kPathSeparator == '/' ? "/" : "\\/"; }

}  // namespace

std::string FolderOf(const std::string &path) {
    const std::string::size_type cut = path.find_last_of(Separators());
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string NameOf(const std::string &path) {
    const std::string::size_type cut = path.find_last_of(Separators());
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string JoinPath(const std::string &folder, const std::string &name) { return folder + kPathSeparator + name; }

std::string AbsolutePath(const std::string &path) {
    if (IsAbsolutePath(path)) return path;
    const std::string current = CurrentDirectory();
    return current.empty() ? path : JoinPath(current, path);
}

}  // namespace platform
