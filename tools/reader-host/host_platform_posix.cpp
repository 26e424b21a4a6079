// The host library's platform part on Linux: photos.
#include <cstdlib>

#include "host_platform.h"

namespace host {

const char kModuleFileName[] = "libreader_dravik.so";
const char kSdkFileName[] = "Lib160.so";
const char kKxFileName[] = "libkx.so";

std::string SimulatorPath(const std::string &path) { return path; }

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
