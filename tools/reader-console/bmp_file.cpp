#include "bmp_file.h"

#include <vector>

#include "bmp_encode.h"

namespace console {

std::vector<unsigned char> EncodeBmp24(const PhotoPixels &photo) {
    if (photo.width <= 0 || photo.height <= 0 || photo.stride < photo.width * 3 ||
        photo.rows.size() < static_cast<size_t>(photo.stride) * photo.height) {
        return {};
    }
    return bmp::Encode(photo.width, photo.height, 3, photo.rows.data(), photo.stride);
}

}  // namespace console
