#include "any_depth_pixels.h"

namespace testphoto {

bool ReadAnyDepth(ReaderBitmapHandle bitmap, Pixels &pixels) {
    if (bitmap == nullptr || bitmap->bitsPerPixel != 32) return Read(bitmap, pixels);
    pixels.width = bitmap->width;
    pixels.height = bitmap->height;
    pixels.bgr.clear();
    for (int y = 0; y < bitmap->height; ++y) {
        const unsigned char *row = bitmap->bits + y * bitmap->stride;
        for (int x = 0; x < bitmap->width; ++x)
            pixels.bgr.push_back(Bgr{row[4 * x], row[4 * x + 1], row[4 * x + 2]});
    }
    return true;
}

}  // namespace testphoto
