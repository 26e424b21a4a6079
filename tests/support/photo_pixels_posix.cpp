#include <cstdlib>

#include "photo_pixels.h"

namespace testphoto {

bool Read(ReaderBitmapHandle bitmap, Pixels &pixels) {
    if (bitmap == nullptr || (bitmap->bitsPerPixel != 24 && bitmap->bitsPerPixel != 8)) return false;
    const int bytes = bitmap->bitsPerPixel / 8;
    pixels.width = bitmap->width;
    pixels.height = bitmap->height;
    pixels.bgr.clear();
    for (int y = 0; y < bitmap->height; ++y) {
        const unsigned char *row = bitmap->bits + y * bitmap->stride;
        for (int x = 0; x < bitmap->width; ++x) {
            const unsigned char *p = row + x * bytes;
            pixels.bgr.push_back(bytes == 3 ? Bgr{p[0], p[1], p[2]} : Bgr{p[0], p[0], p[0]});
        }
    }
    return true;
}

void Delete(ReaderBitmapHandle bitmap) { std::free(bitmap); }

int GdiObjects() { return -1; }

}  // namespace testphoto
