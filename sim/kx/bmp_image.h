// Uncompressed BMP files as kx images: rows top-down at the image's row
// distance. 24 and 32-bit files keep their depth; palette files (1, 4 and 8
// bits) come in colour, 3 bytes per pixel, but for an 8-bit file whose
// palette is the grey ramp (entry i is grey level i), which stays one byte
// per pixel, its grey level.
#ifndef READER_DRAVIK_BMP_IMAGE_H
#define READER_DRAVIK_BMP_IMAGE_H

#include <string>
#include <vector>

namespace kxsim {

struct Image {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;  // 1 (grey), 3 or 4 (blue, green, red, unused)
    int stride = 0;
    std::vector<unsigned char> pixels;  // height * stride bytes, top row first
};

// Parses a BMP file; false when it is not one this loader takes or is cut short.
bool ParseBmp(const std::vector<unsigned char> &file, Image &image);
// Loads a regular file (a directory, a device or a pipe is none); false when
// it is none or does not parse.
bool LoadBmp(const std::string &path, Image &image);

}  // namespace kxsim

#endif
