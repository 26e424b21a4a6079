// The photo's near-white pixels made pure white before its bitmap is made.
#ifndef READER_DRAVIK_WHITENING_H
#define READER_DRAVIK_WHITENING_H

#include <cstddef>

namespace reader {

// Whitens an image in place, `height` rows of which each starts rowDistance
// bytes after the previous one, each `width` pixels long. With 3 or 4 bytes
// per pixel (blue, green, red, and at 4 a byte that is no colour), a pixel
// whose three colour bytes are all above 240 gets 255 in each of them; with
// 1 byte per pixel, a grey level (kx gives an image with a colour palette
// in colour), each byte above 240 becomes 255. Other depths, a width or
// height of 0 or less, or no pixels, whiten nothing: a rule for bytes would
// change the colours of pixels of two bytes.
void WhitenPixels(unsigned char *pixels, int width, int height, int bytesPerPixel,
                  std::ptrdiff_t rowDistance);

}  // namespace reader

#endif
