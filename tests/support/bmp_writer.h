// Small uncompressed BMP files for the photo tests: 24-bit colour and 8-bit
// with a grey palette (index i is grey level i), rows stored bottom-up.
#ifndef READER_DRAVIK_BMP_WRITER_H
#define READER_DRAVIK_BMP_WRITER_H

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bmp_encode.h"

namespace testing_support {

using Bgr = std::array<unsigned char, 3>;  // blue, green, red

namespace detail {

// rows: top row first, each exactly width * bytesPerPixel bytes.
inline bool WriteBmp(const std::string &path, int width, int height, int bytesPerPixel,
                     const std::vector<unsigned char> &rows) {
    // Padding of near-white bytes: whitening must not reach it, nor the copies show it.
    const std::vector<unsigned char> file =
        bmp::Encode(width, height, bytesPerPixel, rows.data(), width * bytesPerPixel, 0xF5);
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
