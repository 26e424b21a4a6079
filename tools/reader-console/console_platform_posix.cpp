// The console's platform part on Linux: files, signals.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "console_platform.h"

namespace console {

const char kSeparator = '/';
const char kModuleFileName[] = "libreader_dravik.so";
const char kSdkFileName[] = "Lib160.so";

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t cut = p.rfind('/');
    return cut == std::string::npos ? std::string(".") : p.substr(0, cut);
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

void PrepareOutput() {}

void WriteText(std::FILE *stream, const std::string &utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

std::string PathToUtf8(const std::string &path) { return path; }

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
