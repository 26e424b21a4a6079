// A photo as an uncompressed 24-bit BMP file.
#ifndef READER_CONSOLE_BMP_FILE_H
#define READER_CONSOLE_BMP_FILE_H

#include <vector>

#include "console_platform.h"

namespace console {

// The whole file; empty for a photo without pixels.
std::vector<unsigned char> EncodeBmp24(const PhotoPixels &photo);

}  // namespace console

#endif
