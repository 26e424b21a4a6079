#include "bmp_file.h"

#include <fstream>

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

bool WriteBmp24(const std::string &path, const PhotoPixels &photo) {
    std::vector<unsigned char> file;
    if (!EncodeBmp24(photo, file)) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace host
