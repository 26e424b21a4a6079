#include "bmp_file.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace console {
namespace {

void Put16(std::vector<unsigned char> &out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char> &out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

bool WriteBmp24(const std::string &path, const PhotoPixels &photo) {
    if (photo.width <= 0 || photo.height <= 0 || photo.stride < photo.width * 3 ||
        photo.rows.size() < static_cast<size_t>(photo.stride) * photo.height) {
        return false;
    }
    const uint32_t stride = (static_cast<uint32_t>(photo.width) * 3 + 3) / 4 * 4;
    const uint32_t pixelBytes = stride * static_cast<uint32_t>(photo.height);
    std::vector<unsigned char> file{'B', 'M'};
    Put32(file, 54 + pixelBytes);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, static_cast<uint32_t>(photo.width));
    Put32(file, static_cast<uint32_t>(photo.height));  // bottom-up, which every viewer reads
    Put16(file, 1);
    Put16(file, 24);
    Put32(file, 0);
    Put32(file, pixelBytes);
    Put32(file, 3780);
    Put32(file, 3780);
    Put32(file, 0);
    Put32(file, 0);
    for (int y = photo.height - 1; y >= 0; --y) {
        const auto row = photo.rows.begin() + static_cast<std::ptrdiff_t>(y) * photo.stride;
        file.insert(file.end(), row, row + photo.width * 3);
        file.insert(file.end(), stride - static_cast<uint32_t>(photo.width) * 3, 0);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace console
