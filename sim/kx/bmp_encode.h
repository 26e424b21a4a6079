// Uncompressed BMP files from pixel rows: 24 or 32-bit colour, or 8-bit with
// a palette (by default the grey ramp: index i is grey level i).
// Header-only, for the simulated reader's photos, the console's saved photos
// and the tests' photo files.
#ifndef READER_DRAVIK_BMP_ENCODE_H
#define READER_DRAVIK_BMP_ENCODE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bmp {

using Palette = std::array<std::array<unsigned char, 3>, 256>;  // blue, green, red

inline Palette GreyRamp() {
    Palette palette;
    for (int i = 0; i < 256; ++i) {
        const auto grey = static_cast<unsigned char>(i);
        palette[i] = {grey, grey, grey};
    }
    return palette;
}

namespace detail {
inline void Put16(std::vector<unsigned char> &out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char> &out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
}  // namespace detail

// The file of a width x height image with 4, 3 or 1 bytes per pixel (the
// last with its palette). rows points to the top row; rows follow at
// rowDistance bytes. The file stores them bottom-up, as most BMP files do,
// each padded to four bytes with padByte.
inline std::vector<unsigned char> Encode(int width, int height, int bytesPerPixel, const unsigned char *rows,
                                         std::ptrdiff_t rowDistance, unsigned char padByte = 0,
                                         const Palette &palette = GreyRamp()) {
    using detail::Put16;
    using detail::Put32;
    const int rowBytes = width * bytesPerPixel;
    const int stride = (rowBytes + 3) / 4 * 4;
    const std::uint32_t paletteBytes = bytesPerPixel == 1 ? 256 * 4 : 0;
    const std::uint32_t dataOffset = 14 + 40 + paletteBytes;
    const auto pixelBytes = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(height);
    std::vector<unsigned char> file{'B', 'M'};
    file.reserve(dataOffset + pixelBytes);
    Put32(file, dataOffset + pixelBytes);
    Put32(file, 0);
    Put32(file, dataOffset);
    Put32(file, 40);
    Put32(file, static_cast<std::uint32_t>(width));
    Put32(file, static_cast<std::uint32_t>(height));
    Put16(file, 1);
    Put16(file, static_cast<std::uint32_t>(bytesPerPixel * 8));
    Put32(file, 0);  // no compression
    Put32(file, pixelBytes);
    Put32(file, 3780);  // 96 dpi
    Put32(file, 3780);
    Put32(file, bytesPerPixel == 1 ? 256 : 0);
    Put32(file, 0);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        file.insert(file.end(), {palette[i][0], palette[i][1], palette[i][2], 0});
    }
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char *row = rows + y * rowDistance;
        file.insert(file.end(), row, row + rowBytes);
        file.insert(file.end(), static_cast<std::size_t>(stride - rowBytes), padByte);
    }
    return file;
}

}  // namespace bmp

#endif
