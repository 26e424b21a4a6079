// Natively a bitmap is one malloc'd block: the ReaderBitmap header, then the
// pixel rows at the image's row distance.
#include <cstdlib>
#include <cstring>

#include "ddb.h"

namespace kxsim {

ReaderBitmapHandle MakeBitmap(const Image &image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    const size_t bytes = image.pixels.size();
    auto *bitmap = static_cast<ReaderBitmap *>(std::malloc(sizeof(ReaderBitmap) + bytes));
    if (bitmap == nullptr) return nullptr;
    bitmap->width = image.width;
    bitmap->height = image.height;
    bitmap->bitsPerPixel = image.bytesPerPixel * 8;
    bitmap->stride = image.stride;
    bitmap->bits = reinterpret_cast<unsigned char *>(bitmap + 1);
    std::memcpy(bitmap->bits, image.pixels.data(), bytes);
    return bitmap;
}

}  // namespace kxsim
