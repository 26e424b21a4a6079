// Writes a photo as an uncompressed 24-bit BMP file.
#ifndef READER_CONSOLE_BMP_FILE_H
#define READER_CONSOLE_BMP_FILE_H

#include <string>

#include "console_platform.h"

namespace console {

bool WriteBmp24(const std::string &path, const PhotoPixels &photo);

}  // namespace console

#endif
