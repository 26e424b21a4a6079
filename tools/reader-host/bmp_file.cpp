#include "bmp_file.h"

#include "bmp_encode.h"

namespace host {

bool EncodeBmp24(const PhotoPixels &photo, std::vector<unsigned char> &file) {
    if (photo.width <= 0 || photo.height <= 0 || photo.stride < photo.width * 3 ||
        photo.rows.size() < static_cast<size_t>(photo.stride) * photo.height) {
        return false;
    }
    file = bmp::Encode(photo.width, photo.height, 3, photo.rows.data(), photo.stride);
    return true;
}

}  // namespace host
