// Reading the photo bitmaps the module hands out, per target (the native
// ReaderBitmap struct; a GDI bitmap on Windows), and the ANSI code page.
#ifndef READER_DRAVIK_PHOTO_PIXELS_H
#define READER_DRAVIK_PHOTO_PIXELS_H

#include <array>
#include <vector>

#include "reader_dravik.h"

namespace testphoto {

using Bgr = std::array<unsigned char, 3>;  // blue, green, red

struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<Bgr> bgr;  // top row first; an 8-bit grey pixel has three equal bytes
};

// The bitmap's pixels; false when it cannot be read.
bool Read(ReaderBitmapHandle bitmap, Pixels &pixels);
// Deletes a bitmap the way a host does (DeleteObject; free natively).
void Delete(ReaderBitmapHandle bitmap);
// GDI objects of this process; -1 where they cannot be counted.
int GdiObjects();
}  // namespace testphoto

#endif
