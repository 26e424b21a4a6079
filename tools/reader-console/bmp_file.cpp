#include "bmp_file.h"

#include <fstream>
#include <vector>

#include "bmp_encode.h"

namespace console {

bool WriteBmp24(const std::string &path, const PhotoPixels &photo) {
    if (photo.width <= 0 || photo.height <= 0 || photo.stride < photo.width * 3 ||
        photo.rows.size() < static_cast<size_t>(photo.stride) * photo.height) {
        return false;
    }
    const std::vector<unsigned char> file =
        bmp::Encode(photo.width, photo.height, 3, photo.rows.data(), photo.stride);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace console
