#include "bmp_image.h"

#include <cstring>
#include <fstream>

namespace kxsim {
namespace {

uint32_t U32(const std::vector<unsigned char> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<unsigned char> &b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

}  // namespace

bool ParseBmp(const std::vector<unsigned char> &file, Image &image) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
    const uint32_t dataOffset = U32(file, 10);
    const uint32_t headerSize = U32(file, 14);
    const auto width = static_cast<int32_t>(U32(file, 18));
    const auto rawHeight = static_cast<int32_t>(U32(file, 22));
    const uint16_t bits = U16(file, 28);
    const uint32_t compression = U32(file, 30);
    if (headerSize < 40 || compression != 0 || width <= 0 || width > 16384) return false;
    if (rawHeight == 0 || rawHeight < -16384 || rawHeight > 16384) return false;
    if (bits != 8 && bits != 24 && bits != 32) return false;
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    const int stride = ((width * bits + 31) / 32) * 4;
    const uint64_t need = static_cast<uint64_t>(dataOffset) + static_cast<uint64_t>(stride) * height;
    if (need > file.size()) return false;

    image.width = width;
    image.height = height;
    image.bytesPerPixel = bits / 8;
    image.stride = stride;
    image.palette.clear();
    if (bits == 8) {
        uint32_t colours = U32(file, 46);
        if (colours == 0 || colours > 256) colours = 256;
        const size_t paletteAt = 14 + headerSize;
        for (uint32_t i = 0; i < colours && paletteAt + 4 * i + 4 <= dataOffset; ++i) {
            const size_t p = paletteAt + 4 * i;
            image.palette.push_back({file[p], file[p + 1], file[p + 2], 0});
        }
    }
    image.pixels.resize(static_cast<size_t>(stride) * height);
    for (int row = 0; row < height; ++row) {
        const int fileRow = topDown ? row : height - 1 - row;
        std::memcpy(&image.pixels[static_cast<size_t>(row) * stride],
                    &file[dataOffset + static_cast<size_t>(fileRow) * stride], stride);
    }
    return true;
}

bool LoadBmp(const std::string &path, Image &image) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    // One read of the whole file: a byte-at-a-time read cost more than
    // everything the module does with the photo.
    std::vector<unsigned char> file(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char *>(file.data()), size)) return false;
    return ParseBmp(file, image);
}

}  // namespace kxsim
