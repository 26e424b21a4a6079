// The console's platform part on Linux: dlopen, iconv, signals.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console_platform.h"

namespace console {

const char kSeparator = '/';
const char kModuleFileName[] = "libreader_dravik.so";
const char kSdkFileName[] = "Lib160.so";
const char kKxFileName[] = "libkx.so";
const char kKxElsewhere[] = ", and finds it beside itself";

void *OpenLibrary(const std::string &path, std::string &error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : "dlopen failed";
    }
    return library;
}

void *FindSymbol(void *library, const char *name) { return dlsym(library, name); }

void CloseLibrary(void *library) { dlclose(library); }

std::string ProgramFile() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string ProgramFolder() {
    const std::string p = ProgramFile();
    const size_t cut = p.rfind('/');
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
}

bool IsAbsolutePath(const std::string &path) { return !path.empty() && path[0] == '/'; }

std::string CurrentFolder() {
    char path[PATH_MAX] = {};
    return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string(".");
}

bool FileExists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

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
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        existed = errno == EEXIST;
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == bytes.size();
}

bool CanCreateFileIn(const std::string &folder, std::string &error) {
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

CodePage ProcessCodePage() {
    std::setlocale(LC_CTYPE, "");
    CodePage page;
    const char *set = nl_langinfo(CODESET);
    page.description = std::string("no ANSI code page here; the locale's character set is ") +
                       (set != nullptr && *set != 0 ? set : "unknown");
    page.is936 = set != nullptr && (std::strcmp(set, "GBK") == 0 || std::strcmp(set, "CP936") == 0);
    page.howToConvert = "iconv_open(\"UTF-8\", \"CP936\")";
    std::setlocale(LC_CTYPE, "C");
    return page;
}

void PrepareOutput() {}

void WriteText(std::FILE *stream, const std::string &utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

std::string PathToUtf8(const std::string &path) { return path; }

std::string Cp936ToUtf8(const std::string &bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    std::string input = bytes;
    char *in = &input[0];
    size_t inLeft = input.size();
    char chunk[256];
    while (inLeft > 0) {
        char *to = chunk;
        size_t toLeft = sizeof chunk;
        const size_t r = iconv(cd, &in, &inLeft, &to, &toLeft);
        out.append(chunk, sizeof chunk - toLeft);
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that starts no character here: show it as "?" and go on.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

namespace {
std::atomic<bool> *g_flag = nullptr;
extern "C" void OnSignal(int) { g_flag->store(true); }
}  // namespace

void CatchInterrupt(std::atomic<bool> &interrupted) {
    g_flag = &interrupted;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool ReadPhoto(ReaderBitmapHandle photo, PhotoPixels &out, std::string &error) {
    const int bpp = photo->bitsPerPixel;
    if (photo->width <= 0 || photo->height <= 0 || (bpp != 8 && bpp != 24 && bpp != 32) ||
        photo->stride < photo->width * (bpp / 8)) {
        error = "a bitmap of " + std::to_string(bpp) + " bits per pixel";
        return false;
    }
    out.width = photo->width;
    out.height = photo->height;
    out.stride = (out.width * 3 + 3) / 4 * 4;
    out.rows.assign(static_cast<size_t>(out.stride) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        const unsigned char *from = photo->bits + static_cast<size_t>(y) * photo->stride;
        unsigned char *to = &out.rows[static_cast<size_t>(y) * out.stride];
        for (int x = 0; x < out.width; ++x) {
            if (bpp == 8) {
                to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];  // grey
            } else {
                const unsigned char *p = from + x * (bpp / 8);
                to[3 * x] = p[0];
                to[3 * x + 1] = p[1];
                to[3 * x + 2] = p[2];
            }
        }
    }
    return true;
}

void DeletePhoto(ReaderBitmapHandle photo) { std::free(photo); }

}  // namespace console
