// The photo as a page gets it: a PNG or a BMP file, and base64 text.
#ifndef READER_SERVICE_PHOTO_ENCODING_H
#define READER_SERVICE_PHOTO_ENCODING_H

#include <string>
#include <vector>

#include "host_platform.h"

namespace service {

// An 8-bit RGB PNG of the pixels, without colour profile or gamma, so that
// a browser draws exactly these values. Its deflate data is stored, not
// compressed: a photo is some tens of kilobytes, and loopback is fast.
std::vector<unsigned char> EncodePng(const host::PhotoPixels &photo);
// An uncompressed 24-bit BMP file.
std::vector<unsigned char> EncodeBmp(const host::PhotoPixels &photo);

std::string Base64(const std::vector<unsigned char> &bytes);

}  // namespace service

#endif
