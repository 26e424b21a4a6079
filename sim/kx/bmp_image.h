// Uncompressed BMP files (8, 24 and 32 bits per pixel) as kx images: rows
// top-down at the file's row distance.
#ifndef READER_DRAVIK_BMP_IMAGE_H
#define READER_DRAVIK_BMP_IMAGE_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kxsim {

struct Image {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;
    int stride = 0;
    std::vector<unsigned char> pixels;        // height * stride bytes, top row first
    std::vector<std::array<unsigned char, 4>> palette;  // blue, green, red, 0 (8-bit only)
};

// Parses a BMP file; false when it is not one this loader takes or is cut short.
bool ParseBmp(const std::vector<unsigned char> &file, Image &image);
bool LoadBmp(const std::string &path, Image &image);

}  // namespace kxsim

#endif
