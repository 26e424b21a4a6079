// Small uncompressed BMP files for the photo tests: 24-bit colour and 8-bit
// with a grey palette (index i is grey level i), rows stored bottom-up.
#ifndef READER_DRAVIK_BMP_WRITER_H
#define READER_DRAVIK_BMP_WRITER_H

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testing_support {

using Bgr = std::array<unsigned char, 3>;  // blue, green, red

namespace detail {

inline void Put16(std::vector<unsigned char> &out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void Put32(std::vector<unsigned char> &out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// rows: top row first, each exactly width * bytesPerPixel bytes.
inline bool WriteBmp(const std::string &path, int width, int height, int bytesPerPixel,
                     const std::vector<unsigned char> &rows) {
    const int stride = (width * bytesPerPixel + 3) / 4 * 4;
    const std::uint32_t paletteBytes = bytesPerPixel == 1 ? 256 * 4 : 0;
    const std::uint32_t dataOffset = 14 + 40 + paletteBytes;
    std::vector<unsigned char> file{'B', 'M'};
    Put32(file, dataOffset + static_cast<std::uint32_t>(stride * height));
    Put32(file, 0);
    Put32(file, dataOffset);
    Put32(file, 40);
    Put32(file, static_cast<std::uint32_t>(width));
    Put32(file, static_cast<std::uint32_t>(height));
    Put16(file, 1);
    Put16(file, static_cast<std::uint16_t>(bytesPerPixel * 8));
    Put32(file, 0);  // no compression
    Put32(file, static_cast<std::uint32_t>(stride * height));
    Put32(file, 2835);
    Put32(file, 2835);
    Put32(file, bytesPerPixel == 1 ? 256 : 0);
    Put32(file, 0);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        const auto grey = static_cast<unsigned char>(i);
        file.insert(file.end(), {grey, grey, grey, 0});
    }
    const int rowBytes = width * bytesPerPixel;
    for (int y = height - 1; y >= 0; --y) {
        file.insert(file.end(), rows.begin() + y * rowBytes, rows.begin() + (y + 1) * rowBytes);
        // Padding of near-white bytes: whitening must not reach it, nor the copies show it.
        file.insert(file.end(), static_cast<std::size_t>(stride - rowBytes), 0xF5);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

}  // namespace detail

// A 24-bit file; pixels top row first, width * height of them.
inline bool WriteBmp24(const std::string &path, int width, int height, const std::vector<Bgr> &pixels) {
    std::vector<unsigned char> rows;
    for (const Bgr &p : pixels) rows.insert(rows.end(), p.begin(), p.end());
    return detail::WriteBmp(path, width, height, 3, rows);
}

// An 8-bit grey file; one byte per pixel, top row first.
inline bool WriteBmp8(const std::string &path, int width, int height,
                      const std::vector<unsigned char> &pixels) {
    return detail::WriteBmp(path, width, height, 1, pixels);
}

}  // namespace testing_support

#endif
