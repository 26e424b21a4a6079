// A photo as an uncompressed 24-bit BMP file.
#ifndef READER_HOST_BMP_FILE_H
#define READER_HOST_BMP_FILE_H

#include <string>
#include <vector>

#include "host_platform.h"

namespace host {

// The file's bytes; false for a photo without pixels.
bool EncodeBmp24(const PhotoPixels &photo, std::vector<unsigned char> &file);
bool WriteBmp24(const std::string &path, const PhotoPixels &photo);

}  // namespace host

#endif
