// The photo's near-white pixels made pure white before its bitmap is made.
#ifndef READER_DRAVIK_WHITENING_H
#define READER_DRAVIK_WHITENING_H

#include <cstddef>

namespace reader {

// Whitens an image in place, `height` rows of which each starts rowDistance
// bytes after the previous one. With 3 bytes per pixel, a pixel whose three
// bytes are all above 240 becomes 255, 255, 255; with any other value, each
// of the first `width` bytes of a row above 240 becomes 255. A width or
// height of 0 or less, or no pixels, whitens nothing.
void WhitenPixels(unsigned char *pixels, int width, int height, int bytesPerPixel,
                  std::ptrdiff_t rowDistance);

}  // namespace reader

#endif
