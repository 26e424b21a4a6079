// A photo as an uncompressed 24-bit BMP file.
#ifndef READER_HOST_BMP_FILE_H
#define READER_HOST_BMP_FILE_H

#include <vector>

#include "host_platform.h"

namespace host {

// The file's bytes; false for a photo without pixels.
bool EncodeBmp24(const PhotoPixels &photo, std::vector<unsigned char> &file);

}  // namespace host

#endif
