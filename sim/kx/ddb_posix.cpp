// Natively a bitmap is one malloc'd block: the ReaderBitmap header, then the
// pixel rows. It is 24 bits per pixel (8 for a grey image), as the public
// header promises: the fourth byte of a 32-bit image's pixels is dropped.
#include <cstdlib>
#include <cstring>

#include "ddb.h"

namespace kxsim {

ReaderBitmapHandle MakeBitmap(const Image &image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    const int from = image.bytesPerPixel;
    const int to = from == 4 ? 3 : from;
    const size_t stride = from == 4 ? (static_cast<size_t>(image.width) * 3 + 3) / 4 * 4 : image.stride;
    const size_t bytes = stride * image.height;
    auto *bitmap = static_cast<ReaderBitmap *>(std::malloc(sizeof(ReaderBitmap) + bytes));
    if (bitmap == nullptr) return nullptr;
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->bitsPerPixel = to * 8;
    bitmap->stride = static_cast<int>(stride);
    bitmap->bits = reinterpret_cast<unsigned char *>(bitmap + 1);
    if (from == to) {
        std::memcpy(bitmap->bits, image.pixels.data(), bytes);
        return bitmap;
    }
    std::memset(bitmap->bits, 0, bytes);
    for (int y = 0; y < image.height; ++y) {
        const unsigned char *row = &image.pixels[static_cast<size_t>(y) * image.stride];
        unsigned char *out = bitmap->bits + static_cast<size_t>(y) * stride;
        for (int x = 0; x < image.width; ++x) std::memcpy(out + 3 * x, row + 4 * x, 3);
    }
    return bitmap;
}

}  // namespace kxsim
