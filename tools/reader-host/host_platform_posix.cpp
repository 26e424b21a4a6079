// The host library's platform part on Linux: dlopen, paths, iconv, photos.
#include <dlfcn.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "host_platform.h"

namespace host {

const char kSeparator = '/';
const char kModuleFileName[] = "libreader_dravik.so";
const char kSdkFileName[] = "Lib160.so";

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

std::string ProgramFolder() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string p(path, n > 0 ? static_cast<size_t>(n) : 0);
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

}  // namespace host
