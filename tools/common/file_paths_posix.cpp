/*
 * Does the tools' file work with plain POSIX calls and reports failure by return value. New files
 * are opened with O_EXCL, so checking for a name and creating it are one step.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_paths.h"

namespace toolplat {

const char kSeparator = '/';

std::vector<std::string> ProgramArguments(int argc, char **argv) { return std::vector<std::string>(argv, argv + argc); }

bool MakeFolders(const std::string &path) {
    // Starting at 1 skips a leading "/": "/a/b" makes "/a", then "/a/b".
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also given for a plain file, so only this tells whether a folder is there.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder that cannot be opened gives an empty list; one that can also yields "." and "..".
std::vector<std::string> FileNamesIn(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

bool WriteNewFile(const std::string &path, const std::vector<unsigned char> &bytes, bool &existed) {
    existed = false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        existed = errno == EEXIST;
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted before anything was written: try again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close can report a late write error, so it counts too.
    return close(fd) == 0 && done == bytes.size();
}

bool CanCreateFileIn(const std::string &folder, std::string &error) {
    // The process id keeps programs running at once from colliding.
    const std::string probe = folder + "/reader-console-check-" + std::to_string(getpid()) + ".tmp";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace toolplat
